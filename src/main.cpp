// The entry point: wires the record store to the readers, creates the working directories and runs
// the FTP intake in the background and the HTTP API in the foreground.
#include <cstdlib>
#include <thread>

#include "ftpserver/ftpserver.hpp"
#include "httpserver/httpserver.hpp"
#include "logging/logging.hpp"
#include "pdf/pdf_parser.hpp"
#include "service/record_service.hpp"
#include "startup.hpp"
#include "xml/xml_parser.hpp"

int main() {
  startup::SilenceConsole();
  service::InitDefaultStore({.pdf = pdf::Parse, .xml = xml::Parse});
  logging::SetGlobalLevel(logging::Level::Info);

  if (auto created = startup::CreateDirectories(); !created) {
    logging::GetLogger().Fatal(created.error().text());
    logging::CloseLogWriter();
    return 1;
  }

  std::thread(ftpserver::Start).detach();
  httpserver::Start();
  // The FTP intake may still be serving: end the process without running static destructors under it.
  std::_Exit(0);
}
