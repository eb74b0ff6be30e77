#pragma once
// The HTTP server behind `Start`, usable on any endpoint (tests use an ephemeral loopback port and a
// store of their own).
//
// I/O threads run the accept loop and the connection sessions; a separate small worker pool runs the
// store's blocking operations. The store is borrowed and must outlive the server.

// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include <memory>

#include "common/error.hpp"
#include "service/record_service.hpp"

namespace httpserver {

struct ServerOptions {
  unsigned ioThreads = 0;      // 0: one per hardware thread
  unsigned workerThreads = 4;  // store operations are serialised by the store; more only queue there
};

class Server {
 public:
  // Binds and listens; fails when the endpoint cannot be used (the port is taken, for instance).
  [[nodiscard]] static common::Result<std::unique_ptr<Server>> Listen(
      service::Store& store, const boost::asio::ip::tcp::endpoint& endpoint, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] boost::asio::ip::tcp::endpoint LocalEndpoint() const;

  // Serves on the I/O threads, the calling one included; returns after Stop() or when accepting fails.
  void Run();
  // Ends Run(); callable from any thread.
  void Stop();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace httpserver
