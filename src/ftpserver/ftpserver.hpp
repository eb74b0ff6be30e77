#pragma once
// The FTP intake: uploads by the recorders land in `records`.

namespace ftpserver {

// Listens on ZOLT_DRIVER_LISTEN_ADDR (default 0.0.0.0:921) and serves until the listener fails.
// Run on a background thread; logs its failures and returns.
void Start();

}  // namespace ftpserver
