#include "ftpserver/ftpserver.hpp"

#include "ftp/server.hpp"
#include "ftpserver/driver.hpp"
#include "logging/logging.hpp"

namespace ftpserver {

void Start() {
  Driver driver;
  ftp::Server server(driver, logging::GetFtpserverLogger());
  // Both a listen failure and the listener's end are logged by the component on the "server" logger;
  // there is nothing left to do here but return.
  (void)server.ListenAndServe();
}

}  // namespace ftpserver
