#pragma once
// Command handlers, grouped by concern; the table in command_table.cpp maps words to them.
// Internal to the component.

#include <string>

#include "ftp/session.hpp"

namespace ftp::commands {

#define FTP_HANDLER(name) Awaitable<void> name(Session& s, const std::string& arg)

// commands_login.cpp: login, TLS, connection-wide settings and fixed answers
FTP_HANDLER(User);
FTP_HANDLER(Pass);
FTP_HANDLER(Auth);
FTP_HANDLER(Prot);
FTP_HANDLER(Pbsz);
FTP_HANDLER(Clnt);
FTP_HANDLER(Feat);
FTP_HANDLER(Syst);
FTP_HANDLER(Noop);
FTP_HANDLER(Opts);
FTP_HANDLER(Quit);
FTP_HANDLER(Abor);
FTP_HANDLER(Stat);
FTP_HANDLER(Type);
FTP_HANDLER(Mode);
FTP_HANDLER(Allo);
FTP_HANDLER(Rest);
FTP_HANDLER(Hash);
FTP_HANDLER(Comb);
FTP_HANDLER(Avbl);
FTP_HANDLER(NotImplemented);

// commands_files.cpp: single files
FTP_HANDLER(Size);
FTP_HANDLER(Mdtm);
FTP_HANDLER(Mfmt);
FTP_HANDLER(Dele);
FTP_HANDLER(Rnfr);
FTP_HANDLER(Rnto);
FTP_HANDLER(Site);
FTP_HANDLER(Mlst);

// commands_dirs.cpp: directories
FTP_HANDLER(Cwd);
FTP_HANDLER(Pwd);
FTP_HANDLER(Cdup);
FTP_HANDLER(Mkd);
FTP_HANDLER(Rmd);

// commands_transfer.cpp: data connection set-up and the transfers
FTP_HANDLER(Pasv);
FTP_HANDLER(Epsv);
FTP_HANDLER(Port);
FTP_HANDLER(Eprt);
FTP_HANDLER(Retr);
FTP_HANDLER(Stor);
FTP_HANDLER(Appe);
FTP_HANDLER(List);
FTP_HANDLER(Nlst);
FTP_HANDLER(Mlsd);

#undef FTP_HANDLER

// The lines of a STAT reply for `path` (shared with LIST).
[[nodiscard]] common::Result<std::vector<std::string>> ListLines(Session& s, const std::string& path);

}  // namespace ftp::commands
