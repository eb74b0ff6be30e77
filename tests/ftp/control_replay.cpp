/*
 * Runs one ftp::Session per call over a loopback socket pair, using a single Fixture created on
 * first use and never destroyed. The fixture holds the io_context, a listening acceptor, a fresh
 * temporary root and the TestDriver. Each call connects a client socket, accepts the server end,
 * spawns the client and session coroutines on the shared io_context, and runs it until both
 * finish. The call returns every byte the session sent.
 */
#include "control_replay.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ftp/session.hpp"
#include "logging/sink.hpp"
#include "test_fs.hpp"

namespace ftp_test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Discards every log line the session writes.
class NullSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

struct Fixture {
  // Members are built in declaration order: ioc before acceptor, and root before driver, which
  // takes root. Port 0 lets the system choose a free port, which is later read back through
  // local_endpoint.
  Fixture()
      : acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        root(MakeRoot()),
        driver(Options(root)),
        log(logging::Logger(std::make_shared<NullSink>())) {
    settings.connection_timeout = std::chrono::seconds(0);
    settings.active_from_port_20 = false;
  }

  static std::string MakeRoot() {
    char tmpl[] = "/tmp/ftp-replay-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    // Falls back to /tmp itself when the temporary directory cannot be made.
    return dir ? dir : "/tmp";
  }
  static TestDriverOptions Options(const std::string& root) {
    TestDriverOptions o;
    o.root = root;
    return o;
  }

  asio::io_context ioc;
  tcp::acceptor acceptor;
  std::string root;
  TestDriver driver;
  ftp::Settings settings;
  logging::FieldLogger log;
  unsigned runs = 0;
};

asio::awaitable<void> Serve(Fixture& f, tcp::socket socket) {
  ftp::Session session(std::move(socket), f.driver, f.settings, f.log, 1);
  co_await session.Run();
}

asio::awaitable<void> Client(tcp::socket& socket, std::string_view input, std::string& replies) {
  boost::system::error_code ec;
  co_await asio::async_write(socket, asio::buffer(input.data(), input.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  // Half-closing the send side lets the session see end of input once it has read every command.
  socket.shutdown(tcp::socket::shutdown_send, ec);
  char buf[4096];
  for (;;) {
    std::size_t n =
        co_await socket.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    // Bytes are appended before the error check, so data delivered by the read that also reports
    // end of stream is kept.
    replies.append(buf, n);
    if (ec) break;
  }
}

}  // namespace

std::string ReplayControlInput(std::string_view input) {
  static Fixture* f = new Fixture();
  // Files the inputs create pile up; start afresh now and then.
  if (++f->runs % 512 == 0) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(f->root, ec))
      std::filesystem::remove_all(e.path(), ec);
  }
  tcp::socket client(f->ioc);
  // Connect completes through the listen backlog, so the blocking accept that follows returns at
  // once.
  client.connect(f->acceptor.local_endpoint());
  tcp::socket server = f->acceptor.accept();
  std::string replies;
  // The client writes while the session runs: the session's replies must not fill the socket buffers.
  asio::co_spawn(f->ioc, Client(client, input, replies), asio::detached);
  asio::co_spawn(f->ioc, Serve(*f, std::move(server)), [](std::exception_ptr e) {
    if (e) std::abort();  // nothing may escape a session
  });
  // run() stopped when the previous call ran out of work, and restart is needed before it will run
  // again.
  f->ioc.restart();
  f->ioc.run();
  return replies;
}

}  // namespace ftp_test
