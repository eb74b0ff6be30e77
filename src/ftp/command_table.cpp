/*
 * Maps FTP command words to their handlers and flags through one sorted constexpr array, which
 * FindCommand searches by binary search. Each entry holds the word, a flag mask built from
 * kBeforeLogin and kDuringTransfer (shortened here to kLogin and kNow), and the handler. Several
 * words share a handler: the X-variants reuse the plain handlers, every hash word goes to Hash,
 * and unsupported words go to NotImplemented. Sorting is checked at compile time, so a row added
 * out of order stops the build instead of silently breaking lookups.
 */
#include <algorithm>
#include <array>

#include "ftp/commands.hpp"

namespace ftp {
namespace {

using namespace commands;
constexpr unsigned kLogin = kBeforeLogin;
constexpr unsigned kNow = kDuringTransfer;

// Sorted by word for binary search; built once at compile time.
constexpr std::array<CommandEntry, 81> kTable = {{
    {"ABOR", kNow, Abor},
    {"ACCT", 0, NotImplemented},
    {"ADAT", 0, NotImplemented},
    {"ALLO", 0, Allo},
    {"APPE", 0, Appe},
    {"AUTH", kLogin, Auth},
    {"AVBL", 0, Avbl},
    {"CCC", 0, NotImplemented},
    {"CDUP", 0, Cdup},
    {"CLNT", kLogin, Clnt},
    {"COMB", 0, Comb},
    {"CONF", 0, NotImplemented},
    {"CSID", 0, NotImplemented},
    {"CWD", 0, Cwd},
    {"DELE", 0, Dele},
    {"DSIZ", 0, NotImplemented},
    {"ENC", 0, NotImplemented},
    {"EPRT", 0, Eprt},
    {"EPSV", 0, Epsv},
    {"FEAT", kLogin, Feat},
    {"HASH", 0, Hash},
    {"HELP", 0, NotImplemented},
    {"HOST", 0, NotImplemented},
    {"LANG", 0, NotImplemented},
    {"LIST", 0, List},
    {"LPSV", 0, NotImplemented},
    {"LRPT", 0, NotImplemented},
    {"MD5", 0, Hash},
    {"MDTM", 0, Mdtm},
    {"MFCT", 0, NotImplemented},
    {"MFF", 0, NotImplemented},
    {"MFMT", 0, Mfmt},
    {"MIC", 0, NotImplemented},
    {"MKD", 0, Mkd},
    {"MLSD", 0, Mlsd},
    {"MLST", 0, Mlst},
    {"MODE", 0, Mode},
    {"NLST", 0, Nlst},
    {"NOOP", kLogin, Noop},
    {"OPTS", kLogin, Opts},
    {"PASS", kLogin, Pass},
    {"PASV", 0, Pasv},
    {"PBSZ", kLogin, Pbsz},
    {"PORT", 0, Port},
    {"PROT", kLogin, Prot},
    {"PWD", 0, Pwd},
    {"QUIT", kLogin | kNow, Quit},
    {"REIN", 0, NotImplemented},
    {"REST", 0, Rest},
    {"RETR", 0, Retr},
    {"RMD", 0, Rmd},
    {"RMDA", 0, NotImplemented},
    {"RNFR", 0, Rnfr},
    {"RNTO", 0, Rnto},
    {"SITE", 0, Site},
    {"SIZE", 0, Size},
    {"SMNT", 0, NotImplemented},
    {"SPSV", 0, NotImplemented},
    {"STAT", kNow, Stat},
    {"STOR", 0, Stor},
    {"STOU", 0, NotImplemented},
    {"STRU", 0, NotImplemented},
    {"SYST", kLogin, Syst},
    {"THMB", 0, NotImplemented},
    {"TYPE", 0, Type},
    {"USER", kLogin, User},
    {"XCRC", 0, Hash},
    {"XCUP", 0, NotImplemented},
    {"XCWD", 0, Cwd},
    {"XMD5", 0, Hash},
    {"XMKD", 0, Mkd},
    {"XPWD", 0, Pwd},
    {"XRCP", 0, NotImplemented},
    {"XRMD", 0, Rmd},
    {"XRSQ", 0, NotImplemented},
    {"XSEM", 0, NotImplemented},
    {"XSEN", 0, NotImplemented},
    {"XSHA", 0, Hash},
    {"XSHA1", 0, Hash},
    {"XSHA256", 0, Hash},
    {"XSHA512", 0, Hash},
}};

// Requires strictly increasing words, so a duplicate fails as well. Comparison is lexicographic,
// which puts a prefix first: "XSHA" < "XSHA1" < "XSHA256".
constexpr bool Sorted() {
  for (std::size_t i = 1; i < kTable.size(); ++i) {
    if (!(kTable[i - 1].word < kTable[i].word)) return false;
  }
  return true;
}

}  // namespace

// Lookup is exact and case-sensitive: "CWD" matches, "cwd" does not. lower_bound returns the first
// entry not less than word, and the equality check turns a near miss into nullptr; for example
// "XSH" lands on "XSHA".
const CommandEntry* FindCommand(std::string_view word) {
  static_assert(Sorted(), "the command table must stay sorted");
  auto it = std::lower_bound(kTable.begin(), kTable.end(), word,
                             [](const CommandEntry& e, std::string_view w) { return e.word < w; });
  if (it == kTable.end() || it->word != word) return nullptr;
  return &*it;
}

// The size of the fixed table, 81 entries.
std::size_t CommandCount() { return kTable.size(); }

}  // namespace ftp
