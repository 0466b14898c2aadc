/*
 * Runs work in a forked child whose file size limit is lowered, so only the child's writes fail,
 * and sends its outcome back through a pipe; the parent reads until the pipe closes, then reaps
 * the child and reports an abnormal ending.
 */
#include "support/file_size_limit.h"

#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <exception>

#include <sys/wait.h>
#include <unistd.h>

#include "common/error.h"

namespace testsupport {

namespace {

void writeAll(int fd, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) return;
    done += n;
  }
}

}  // namespace

QString underFileSizeLimit(rlim_t bytes, const std::function<void()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return QStringLiteral("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) return QStringLiteral("fork failed");
  if (child == 0) {
    ::close(pipeFds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes, and only in the child.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QByteArray outcome;
    try {
      work();
    } catch (const impresso::Error& e) {
      outcome = e.message().toUtf8();
      if (outcome.isEmpty()) outcome = "(Error without a message)";
    } catch (const std::exception& e) {
      outcome = QByteArray("other exception: ") + e.what();
    }
    writeAll(pipeFds[1], outcome);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  QByteArray outcome;
  char buffer[4096];
  // Zero means end of file, which comes once the child's write end closes on exit; interrupted
  // reads are retried.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) outcome.append(buffer, n);
    else if (errno != EINTR) break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return QStringLiteral("child ended abnormally (status %1)").arg(status);
  return QString::fromUtf8(outcome);
}

}  // namespace testsupport
