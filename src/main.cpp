// TEMPORARY skeleton: the start-up sequence comes with the logging work.
#include "ftpserver/ftpserver.hpp"
#include "httpserver/httpserver.hpp"
#include "pdf/pdf_parser.hpp"
#include "service/record_service.hpp"
#include "xml/xml_parser.hpp"

int main() {
  service::InitDefaultStore({.pdf = pdf::Parse, .xml = xml::Parse});
  ftpserver::Start();
  httpserver::Start();
  return 0;
}
