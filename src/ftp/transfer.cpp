// The transfers (RETR, STOR, APPE, LIST, NLST, MLSD): a task beside the command loop that owns its file
// and data connection and answers 150, then 226 or an error, on the control connection.
#include <algorithm>
#include <vector>

#include "ftp/ascii.hpp"
#include "ftp/commands.hpp"
#include "ftp/data_connection.hpp"
#include "ftp/listing.hpp"
#include "ftp/path.hpp"

namespace ftp {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

// File reads and writes of transfers run here, off the event loop: a disk that stalls (write-back under
// pressure) must not stall every other client's control connection with it.
asio::thread_pool& FilePool() {
  static asio::thread_pool pool(2);
  return pool;
}

template <class F>
auto OnFilePool(F f) -> Awaitable<decltype(f())> {
  co_return co_await asio::co_spawn(
      FilePool(), [&f]() -> Awaitable<decltype(f())> { co_return f(); }, asio::use_awaitable);
}

common::Result<std::vector<FileInfo>> ReadDirectory(FileSystem& fs, const std::string& path) {
  auto dir = fs.Open(path);
  if (!dir) return std::unexpected(dir.error());
  auto entries = (*dir)->Readdir();
  auto closed = (*dir)->Close();
  if (!entries) return entries;
  if (!closed) return std::unexpected(closed.error());
  std::sort(entries->begin(), entries->end(),
            [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  return entries;
}

// LIST takes `ls` options ("-la") before an optional path; the options change nothing here.
std::string ListPath(Session& s, std::string_view arg) {
  std::string_view rest = arg;
  while (rest.starts_with('-')) {
    auto space = rest.find(' ');
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return s.Resolve(rest);
}

common::Result<std::string> BuildListing(Session& s, TransferKind kind, const std::string& path) {
  std::string out;
  if (kind == TransferKind::List) {
    auto lines = commands::ListLines(s, path);
    if (!lines) return std::unexpected(lines.error());
    for (const auto& l : *lines) out += l + "\r\n";
    return out;
  }
  auto info = s.fs->Stat(path);
  if (!info) return std::unexpected(info.error());
  if (kind == TransferKind::Nlst && !info->is_dir) return std::string(BaseName(path)) + "\r\n";
  if (!info->is_dir) return common::Fail("not a directory");
  auto entries = ReadDirectory(*s.fs, path);
  if (!entries) return std::unexpected(entries.error());
  if (kind == TransferKind::Mlsd) {
    out += MlsxLine(*info, FactType::Cdir, ".") + "\r\n";
    auto parent = s.fs->Stat(ResolvePath(path, ".."));
    out += MlsxLine(parent ? *parent : *info, FactType::Pdir, "..") + "\r\n";
  }
  for (const auto& e : *entries) {
    out +=
        kind == TransferKind::Mlsd ? MlsxLine(e, e.is_dir ? FactType::Dir : FactType::File, e.name) : e.name;
    out += "\r\n";
  }
  return out;
}

}  // namespace

namespace commands {

common::Result<std::vector<std::string>> ListLines(Session& s, const std::string& path) {
  auto info = s.fs->Stat(path);
  if (!info) return std::unexpected(info.error());
  auto now = std::chrono::system_clock::now();
  if (!info->is_dir) {
    info->name = std::string(BaseName(path));
    return std::vector<std::string>{LsLine(*info, now)};
  }
  auto entries = ReadDirectory(*s.fs, path);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> lines;
  lines.reserve(entries->size());
  for (const auto& e : *entries) lines.push_back(LsLine(e, now));
  return lines;
}

}  // namespace commands

// Sends a file or a listing; converts line ends in ASCII type.
static Awaitable<common::Status> SendData(Session& s, Stream& data, File* file, const std::string& listing) {
  ErrorCode ec;
  if (!file) {
    co_await data.Write(listing, ec);
    if (ec) co_return common::Fail("could not send the listing: " + ec.message());
    co_return common::Status{};
  }
  std::vector<char> buf(kChunk);
  std::string converted;
  AsciiState ascii;
  bool to_crlf = s.type == TransferType::Ascii;
  for (;;) {
    auto n = co_await OnFilePool([&] { return file->Read(buf); });
    if (!n) co_return common::Fail("could not read the file: " + n.error().text());
    if (*n == 0) break;
    std::string_view chunk(buf.data(), *n);
    if (to_crlf) {
      converted.clear();
      ToCrlf(ascii, chunk, converted);
      chunk = converted;
    }
    co_await data.Write(chunk, ec);
    if (ec) co_return common::Fail("could not send the file: " + ec.message());
  }
  if (to_crlf) {
    converted.clear();
    FinishCrlf(ascii, converted);
    if (!converted.empty()) co_await data.Write(converted, ec);
    if (ec) co_return common::Fail("could not send the file: " + ec.message());
  }
  co_return common::Status{};
}

// Receives into the file until the client's orderly end; under TLS that end must be a close_notify.
// Data is gathered into pieces of up to 1 MiB before each trip to the file pool, so the hops cost little;
// the file grows in such steps.
static Awaitable<common::Status> ReceiveData(Session& s, Stream& data, File& file) {
  constexpr std::size_t kGather = 1024 * 1024;
  std::vector<char> buf(kGather);
  std::string converted;
  AsciiState ascii;
  bool to_crlf = s.type == TransferType::Ascii;
  auto flush = [&](std::size_t n, bool last) -> Awaitable<common::Status> {
    std::string_view chunk(buf.data(), n);
    if (to_crlf) {
      converted.clear();
      ToCrlf(ascii, chunk, converted);
      if (last) FinishCrlf(ascii, converted);
      chunk = converted;
    }
    if (chunk.empty()) co_return common::Status{};
    auto written = co_await OnFilePool([&] { return file.Write(chunk); });
    if (!written) co_return common::Fail("could not write the file: " + written.error().text());
    co_return common::Status{};
  };
  std::size_t filled = 0;
  for (;;) {
    ErrorCode ec;
    filled += co_await data.ReadSome(std::span<char>(buf.data() + filled, buf.size() - filled), ec);
    bool end = ec == asio::error::eof;
    if (ec && !end) {
      // What did arrive is kept: the file holds the received part of a broken upload.
      (void)co_await flush(filled, true);
      if (ec == asio::ssl::error::stream_truncated) {
        co_return common::Fail("the TLS stream ended without close_notify: the upload is incomplete");
      }
      co_return common::Fail("could not receive the file: " + ec.message());
    }
    if (end || filled == buf.size()) {
      auto flushed = co_await flush(filled, end);
      if (!flushed) co_return flushed;
      filled = 0;
    }
    if (end) break;
  }
  co_return common::Status{};
}

Awaitable<void> Session::RunTransfer(TransferKind kind, std::string path, std::string list_arg) {
  DataSetup setup = std::move(data_);
  data_ = DataSetup{};
  std::int64_t offset = std::exchange(restart_offset, 0);
  bool upload = kind == TransferKind::Stor || kind == TransferKind::Appe;

  std::unique_ptr<File> file;
  std::string listing;
  common::Status prepared;
  if (kind == TransferKind::Retr || upload) {
    common::Result<std::unique_ptr<File>> opened = common::Fail("unreachable");
    if (kind == TransferKind::Retr) {
      opened = fs->Open(path);
    } else if (kind == TransferKind::Appe) {
      opened = fs->OpenFile(path, kOpenWrite | kOpenCreate | kOpenAppend, 0644);
    } else {  // STOR truncates, except when it resumes after REST
      opened = fs->OpenFile(path, kOpenWrite | kOpenCreate | (offset > 0 ? 0u : kOpenTruncate), 0644);
    }
    if (!opened) {
      prepared = std::unexpected(opened.error());
    } else {
      file = std::move(*opened);
      if (offset > 0 && kind != TransferKind::Appe) {
        auto pos = file->Seek(offset, Whence::Set);
        if (!pos) prepared = std::unexpected(pos.error());
      }
    }
  } else {
    auto built = BuildListing(*this, kind, kind == TransferKind::Mlsd ? path : ListPath(*this, list_arg));
    if (built) {
      listing = std::move(*built);
    } else {
      prepared = std::unexpected(built.error());
    }
  }
  if (!prepared) {
    if (file) (void)file->Close();
    co_await Reply(550, "Could not access file: " + prepared.error().text());
    co_return;
  }

  co_await Reply(150, "Using transfer connection");
  auto data = co_await OpenDataConnection(*this, std::move(setup));
  common::Status result;
  if (!data) {
    result = common::Fail("could not open the data connection: " + data.error().text());
  } else {
    Stream& stream = **data;
    CutHook hook(*this, [&stream] { stream.Close(); });
    if (upload) {
      result = co_await ReceiveData(*this, stream, *file);
    } else {
      result = co_await SendData(*this, stream, file.get(), listing);
    }
    // 226 only once the data connection is flushed and closed: clients take it as the end of the data.
    if (result) {
      co_await stream.Shutdown(settings.connection_timeout);
    } else {
      stream.Close();
    }
  }
  if (file) {
    auto closed = co_await OnFilePool([&] { return file->Close(); });
    if (result && !closed) result = common::Fail("could not close the file: " + closed.error().text());
  }
  if (transfer_aborted_) {
    co_await Reply(426, "Transfer aborted");
  } else if (!result) {
    log.Warn("Transfer failed", {"path", path, "err", result.error().text()});
    co_await Reply(550, "Could not transfer file: " + result.error().text());
  } else {
    co_await Reply(226, "Closing transfer connection");
  }
}

}  // namespace ftp
