// The server on an ephemeral loopback port with a store of fake readers: answers on the wire byte for
// byte, keep-alive with bodies, bad input, and store work kept off the I/O threads.
// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include "httpserver/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "dto/json.hpp"
#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "support/log_sinks.hpp"
#include "service/record_service.hpp"

namespace httpserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using asio::ip::tcp;
using ::testing::HasSubstr;

// The store's log lines are not what these tests look at; keep them out of the working directory.
using testsupport::NullSink;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests out of each other's
    // directories. remove_all clears anything a crashed run left behind.
    root_ = fs::temp_directory_path() / ("zolt-http-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "records");
    fs::create_directories(root_ / "archive");
  }

  // Port 0 lets the system choose a port; LocalEndpoint then gives the real one. This must run
  // before Connect. Run blocks, so it gets its own thread.
  void StartServer(service::Readers readers, ServerOptions options = {.ioThreads = 2, .workerThreads = 2}) {
    store_ = std::make_unique<service::Store>(std::move(readers), std::chrono::system_clock::now, root_,
                                              logging::Logger(std::make_shared<NullSink>()));
    auto server = Server::Listen(*store_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), options);
    ASSERT_TRUE(server.has_value()) << server.error().text();
    server_ = std::move(*server);
    endpoint_ = server_->LocalEndpoint();
    thread_ = std::thread([this] { server_->Run(); });
  }

  // The server is stopped and its thread joined before it is destroyed, and it goes before the
  // store it was given a reference to. Both go before their directory is removed.
  void TearDown() override {
    if (server_) {
      server_->Stop();
      thread_.join();
      server_.reset();
    }
    store_.reset();
    fs::remove_all(root_);
  }

  tcp::socket Connect() {
    tcp::socket socket(io_);
    socket.connect(endpoint_);
    return socket;
  }

  // Sends `raw` and reads until the server closes: the whole answer as bytes.
  std::string Exchange(const std::string& raw) {
    // Reads until any error, end-of-stream included, and keeps the bytes from the last read. This
    // only returns if the server closes the connection, which Get arranges with Connection: close.
    tcp::socket socket = Connect();
    asio::write(socket, asio::buffer(raw));
    std::string answer;
    boost::system::error_code ec;
    char chunk[4096];
    for (;;) {
      const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
      answer.append(chunk, n);
      if (ec) break;
    }
    return answer;
  }

  // The extra headers must each end with CRLF, because the blank line that ends the head is
  // appended after them.
  static std::string Get(std::string_view target, std::string_view extra = "") {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
           std::string(extra) + "\r\n";
  }

  // Each file holds the single byte "x"; the readers used below never look at the content.
  void MakeFile(const std::string& name) { std::ofstream(root_ / "records" / name) << "x"; }

  // One request on a fresh connection, parsed.
  http::response<http::string_body> Request(const std::string& raw) {
    tcp::socket socket = Connect();
    asio::write(socket, asio::buffer(raw));
    beast::flat_buffer buffer;
    return ReadAnswer(socket, buffer);
  }

  // The buffer is passed in because it may hold bytes read past one answer. Pipelined answers on
  // one socket need those bytes for the next read.
  static http::response<http::string_body> ReadAnswer(tcp::socket& socket, beast::flat_buffer& buffer) {
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  }

  fs::path root_;
  asio::io_context io_;
  std::unique_ptr<service::Store> store_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  tcp::endpoint endpoint_;
};

// Every read fails, which suits tests that never need a record's content.
service::Readers FailingReaders() {
  auto fail = [](const std::string&) -> common::Result<dto::Record> { return common::Fail("unreadable"); };
  return {.pdf = fail, .xml = fail};
}

// Header lines of a raw answer without the Date line, which changes every second.
std::string WithoutDate(const std::string& answer) {
  // Searching from at + 2 skips the CRLF before "Date:", so end lands on the Date line's own CRLF.
  // Keeping substr(end) leaves exactly one CRLF between the surrounding lines.
  const std::size_t at = answer.find("\r\nDate: ");
  if (at == std::string::npos) return answer;
  const std::size_t end = answer.find("\r\n", at + 2);
  return answer.substr(0, at) + answer.substr(end);
}

// The expected answers pin several behaviours. An empty listing is "null\n". A 405 lists one Allow
// line per method and has an empty body, and it has no Allow at all for an unknown method. HEAD is
// not served as GET. A preflight is answered with 200 even on an unknown path, while OPTIONS
// without a requested method is routed to 404 and still gets Allow-Origin.
TEST_F(ServerTest, AnswersAreExactOnTheWire) {
  StartServer(FailingReaders());
  struct Case {
    std::string name, request, want;
  };
  const Case cases[] = {
      {"ping", Get("/ping"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nVary: Origin\r\nConnection: close\r\n"
       "Content-Length: 4\r\n\r\npong"},
      {"not found", Get("/records/x"),
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: "
       "nosniff\r\n"
       "Vary: Origin\r\nConnection: close\r\nContent-Length: 19\r\n\r\n404 page not found\n"},
      {"empty listing is null", Get("/records/"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nVary: Origin\r\nConnection: close\r\n"
       "Content-Length: 5\r\n\r\nnull\n"},
      {"signal not found", Get("/signal?filename=a.pdf", "Origin: http://localhost:5173\r\n"),
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: "
       "nosniff\r\n"
       "Vary: Origin\r\nAccess-Control-Allow-Origin: http://localhost:5173\r\nConnection: close\r\n"
       "Content-Length: 17\r\n\r\nSignal not found\n"},
      {"method not allowed", "POST /records HTTP/1.1\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nAllow: DELETE\r\nVary: Origin\r\nConnection: "
       "close\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"unknown method", "PROPFIND /ping HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nVary: Origin\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"head is not answered as get", "HEAD /ping HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nVary: Origin\r\nConnection: close\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"preflight on an unknown path",
       "OPTIONS /nowhere HTTP/1.1\r\nConnection: close\r\nOrigin: HTTP://LOCALHOST:9000\r\n"
       "Access-Control-Request-Method: delete\r\nAccess-Control-Request-Headers: content-type\r\n\r\n",
       "HTTP/1.1 200 OK\r\nVary: Origin\r\nVary: Access-Control-Request-Method\r\n"
       "Vary: Access-Control-Request-Headers\r\nAccess-Control-Allow-Origin: HTTP://LOCALHOST:9000\r\n"
       "Access-Control-Allow-Methods: DELETE\r\nAccess-Control-Allow-Headers: Content-Type\r\n"
       "Connection: close\r\nContent-Length: 0\r\n\r\n"},
      {"options without requested method is routed",
       "OPTIONS /nowhere HTTP/1.1\r\nConnection: close\r\nOrigin: http://localhost:9000\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: "
       "nosniff\r\n"
       "Vary: Origin\r\nAccess-Control-Allow-Origin: http://localhost:9000\r\nConnection: close\r\n"
       "Content-Length: 19\r\n\r\n404 page not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Exchange(c.request);
    EXPECT_THAT(answer, HasSubstr("\r\nDate: "));
    EXPECT_EQ(WithoutDate(answer), c.want);
  }
}

// The first body is the 11 bytes "GET /ping\r\n". It would be read as a request if the body were
// not drained, which would shift every later answer by one. The chunked DELETE is answered with
// the empty listing, and the final GET shows that the connection stays open.
TEST_F(ServerTest, KeepAliveStaysInStepAcrossRequestBodies) {
  StartServer(FailingReaders());
  tcp::socket socket = Connect();
  // Three pipelined requests: a sized body, a chunked body and a plain GET; bodies are never answered to.
  const std::string pipeline =
      "POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nGET /ping\r\n"
      "DELETE /records?filename=..%2Fx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n0\r\n\r\n"
      "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  asio::write(socket, asio::buffer(pipeline));
  beast::flat_buffer buffer;
  auto first = ReadAnswer(socket, buffer);
  EXPECT_EQ(first.result_int(), 405);
  auto second = ReadAnswer(socket, buffer);
  EXPECT_EQ(second.result_int(), 200);
  EXPECT_EQ(second.body(), "null\n");
  auto third = ReadAnswer(socket, buffer);
  EXPECT_EQ(third.result_int(), 200);
  EXPECT_EQ(third.body(), "pong");
  EXPECT_TRUE(third.keep_alive());
}

// Shutting down the send side marks the end of input, so truncated requests end and the loop reads
// until the server closes. An empty wantStart means the connection must close with no bytes at
// all.
TEST_F(ServerTest, BadInputGetsAnErrorAnswerOrAClosedConnection) {
  StartServer(FailingReaders());
  struct Case {
    std::string name, request, wantStart;
  };
  const std::string hugeHeader =
      "GET /ping HTTP/1.1\r\nX-Big: " + std::string((1 << 20) + 10, 'a') + "\r\n\r\n";
  const std::string bigHeader =
      "GET /ping HTTP/1.1\r\nConnection: close\r\nX-Big: " + std::string(900 * 1024, 'a') + "\r\n\r\n";
  const Case cases[] = {
      {"garbage", "\x01\x02\x03 nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad version", "GET /ping HTTP/x.y\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad content length", "GET /ping HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"bad chunk", "GET /ping HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"header over 1 MiB", hugeHeader, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"header under 1 MiB", bigHeader, "HTTP/1.1 200 OK\r\n"},
      {"absurd query", Get("/signal?" + std::string(200000, '%') + "&filename=%%%;;&&=="),
       "HTTP/1.1 404 Not Found\r\n"},
      {"vanished mid-header", "GET /ping HTTP/1.1\r\nHost:", ""},
      {"vanished mid-body", "POST /ping HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tcp::socket socket = Connect();
    asio::write(socket, asio::buffer(c.request));
    socket.shutdown(tcp::socket::shutdown_send);
    std::string answer;
    boost::system::error_code ec;
    char chunk[4096];
    for (;;) {
      const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
      answer.append(chunk, n);
      if (ec) break;
    }
    EXPECT_TRUE(answer.starts_with(c.wantStart)) << answer.substr(0, 200);
    if (c.wantStart.empty()) {
      EXPECT_EQ(answer, "");
    }
  }
  // The server is still fine afterwards.
  EXPECT_THAT(Exchange(Get("/ping")), HasSubstr("\r\n\r\npong"));
}

dto::Signal SampleSignal(double first) {
  dto::Signal signal;
  signal.I = std::vector{first, -0.35};
  signal.V6 = std::vector<double>{};
  return signal;
}

// The reader returns NaN for names ending in nan.pdf. A signal is found only after a listing has
// read its file, so the first request gets 404. The query decodes "a%2Epdf" to a.pdf and the first
// filename wins. Names match with case, so A.pdf is 404. An unencodable signal gives 500 carrying
// the encoder's text.
TEST_F(ServerTest, SignalIsTheCachedJsonOfAListedRecord) {
  auto reader = [](const std::string& path) -> common::Result<dto::Record> {
    dto::Record record;
    record.Signal = SampleSignal(path.ends_with("nan.pdf") ? std::nan("") : 0.1);
    return record;
  };
  StartServer({.pdf = reader, .xml = reader});
  MakeFile("a.pdf");
  MakeFile("nan.pdf");
  EXPECT_EQ(Request(Get("/signal?filename=a.pdf")).result_int(), 404);  // not listed yet
  ASSERT_EQ(Request(Get("/records")).result_int(), 200);

  const auto signal = Request(Get("/signal?filename=a%2Epdf&filename=nan.pdf"));
  EXPECT_EQ(signal.result_int(), 200);
  EXPECT_EQ(signal[http::field::content_type], "application/json");
  EXPECT_EQ(signal.body(), *dto::EncodeSignal(SampleSignal(0.1)) + "\n");
  EXPECT_EQ(Request(Get("/signal?filename=a.pdf")).body(), signal.body());
  EXPECT_EQ(Request(Get("/signal?filename=A.pdf")).result_int(), 404);

  const auto bad = Request(Get("/signal?filename=nan.pdf"));
  EXPECT_EQ(bad.result_int(), 500);
  EXPECT_EQ(bad[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(bad.body(), "json: unsupported value: NaN\n");
}

// Removing the records directory makes the listing fail. DELETE answers with the listing as well,
// so both requests give a 500 whose text names the directory and ends with a newline.
TEST_F(ServerTest, ListingFailureIsA500WithTheErrorText) {
  StartServer(FailingReaders());
  fs::remove_all(root_ / "records");
  for (const std::string& request : std::vector<std::string>{
           Get("/records"), "DELETE /records?filename=a.pdf HTTP/1.1\r\nConnection: close\r\n\r\n"}) {
    const auto res = Request(request);
    EXPECT_EQ(res.result_int(), 500);
    EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
    EXPECT_THAT(res.body(), HasSubstr("records"));
    EXPECT_TRUE(res.body().ends_with("\n"));
  }
}

// The response is the new listing: b.xml remains, and a.pdf is gone from both the listing and the
// records directory.
TEST_F(ServerTest, RemovalArchivesAndAnswersWithTheListing) {
  auto reader = [](const std::string&) -> common::Result<dto::Record> { return dto::Record{}; };
  StartServer({.pdf = reader, .xml = reader});
  MakeFile("a.pdf");
  MakeFile("b.xml");
  const auto res = Request("DELETE /records/?filename=a.pdf HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_THAT(res.body(), HasSubstr("\"fileName\":\"b.xml\""));
  EXPECT_THAT(res.body(), ::testing::Not(HasSubstr("a.pdf")));
  EXPECT_FALSE(fs::exists(root_ / "records" / "a.pdf"));
}

// A listing that reads many slow files holds a worker, never an I/O thread: with a single I/O thread,
// pings on other connections are answered while it runs.
TEST_F(ServerTest, PingsAreAnsweredWhileALongListingRuns) {
  constexpr int kFiles = 40;
  std::atomic<int> reads{0};
  auto slow = [&reads](const std::string&) -> common::Result<dto::Record> {
    reads.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return dto::Record{};
  };
  // With one I/O thread, any pause in answering pings would show up while the listing's forty 100
  // ms reads run on the workers.
  StartServer({.pdf = slow, .xml = slow}, {.ioThreads = 1, .workerThreads = 2});
  for (int i = 0; i < kFiles; ++i) MakeFile("f" + std::to_string(i) + ".pdf");

  auto listing = std::async(std::launch::async, [this] { return Request(Get("/records")); });
  while (reads.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  tcp::socket socket = Connect();
  beast::flat_buffer buffer;
  for (int i = 0; i < 20; ++i) {
    asio::write(socket, asio::buffer(std::string("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(ReadAnswer(socket, buffer).body(), "pong");
  }
  // Fewer than forty reads done when the twentieth pong arrives shows that the pings did not wait
  // for the listing to finish.
  EXPECT_LT(reads.load(), kFiles) << "the pings waited for the listing";
  EXPECT_EQ(listing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // get() blocks until the listing ends, after which every file has been read exactly once.
  const auto answer = listing.get();
  EXPECT_EQ(answer.result_int(), 200);
  EXPECT_EQ(reads.load(), kFiles);
}

}  // namespace
}  // namespace httpserver
