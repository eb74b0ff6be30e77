// TEMPORARY skeleton.
namespace ftp {}
