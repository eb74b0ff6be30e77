#pragma once
// What a driver hands the FTP server component once at start (Driver::GetSettings).
//
// Every member has the component's default; a driver sets only what it decides. The component reads the
// settings once, before it listens, and never again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ftp {

enum class TlsRequirement {
  ClearOrEncrypted,     // TLS offered through AUTH (explicit), never demanded
  MandatoryEncryption,  // USER, PASS and the rest are refused until AUTH has succeeded
};

enum class TransferType { Ascii, Binary };

struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
};

struct Settings {
  // "host:port"; an IPv6 host goes in brackets ("[::1]:2121").
  std::string listen_addr = "0.0.0.0:2121";
  // Address put into PASV replies; empty: the IPv4 address of the server's end of the control connection.
  std::string public_host;
  // Ports PASV and EPSV listen on; none: a port the operating system chooses, on all interfaces.
  std::optional<PortRange> passive_port_range;
  // No command for this long ends the control connection with 421 (counted also during a transfer).
  std::chrono::seconds idle_timeout{900};
  // Time allowed to open a data connection, passive (client connects) and active (we connect).
  std::chrono::seconds connection_timeout{30};
  bool disable_active_mode = false;
  // Active-mode data connections leave from local port 20; where binding it is refused, from any port.
  bool active_from_port_20 = true;
  // The client's IP address on a data connection must equal its address on the control connection.
  bool check_data_origin = true;
  TlsRequirement tls_required = TlsRequirement::ClearOrEncrypted;
  TransferType default_transfer_type = TransferType::Ascii;
  // Multi-line text shown by STAT without argument; empty: the component's own.
  std::string banner;
};

}  // namespace ftp
