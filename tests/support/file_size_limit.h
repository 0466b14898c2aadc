#pragma once
// A full disk without root: the work runs in a forked child whose files cannot grow past a limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that write() fails with EFBIG instead of killing it).
#include <QString>
#include <functional>
#include <sys/resource.h>

namespace testsupport {

// Runs work in the child and returns what became of it: "" when it returned, the message of the
// impresso::Error it threw, or a line saying how the child ended otherwise.
QString underFileSizeLimit(rlim_t bytes, const std::function<void()>& work);

}  // namespace testsupport
