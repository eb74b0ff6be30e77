#pragma once
// The HTTP API on port 28980: /ping, /records (GET, DELETE), /signal.

namespace httpserver {

// Serves on :28980 for the life of the process; returns (silently) only when serving fails.
void Start();

}  // namespace httpserver
