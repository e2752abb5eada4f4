/*
 * Starts real programs with fork and execve and reads their output through pipes. lancer_programme
 * gives its caller the pid and the read ends, which the caller must then wait for and close.
 * executer does both itself, after draining the two streams until they close or the deadline
 * passes.
 */
#include "tests/support/execution.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace orva::test {

namespace {

std::vector<std::string> environnement_avec(const std::map<std::string, std::string>& ajouts) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    auto egal = v.find('=');
    // Inherited entries that ajouts redefines are dropped here, so a name is not listed twice:
    // with A=1 inherited and A set to 2, only A=2 remains.
    if (egal != std::string::npos && ajouts.count(v.substr(0, egal))) continue;
    env.push_back(v);
  }
  for (const auto& [k, v] : ajouts)
    if (v != "\x01") env.push_back(k + "=" + v);  // "\x01" : retirer la variable
  return env;
}

}  // namespace

pid_t lancer_programme(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, int& fd_sortie,
                       int* fd_erreurs) {
  int tube[2], tube_err[2];
  if (::pipe(tube) != 0 || ::pipe(tube_err) != 0) throw std::runtime_error("pipe");
  auto envs = environnement_avec(env);
  // Tout est alloué avant fork : l'enfant d'un processus à plusieurs fils ne doit plus appeler
  // malloc (un verrou de l'allocateur pris par un autre fil au moment du fork ne serait jamais
  // rendu ; sous AddressSanitizer, l'enfant tournait sans fin avant execve).
  std::vector<char*> a, e;
  // The pointers borrow from argv and envs, which stay alive until after the fork; execve needs
  // both arrays to end with a null.
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = ::fork();
  // The child uses _exit so that the parent's exit handlers and buffered output are not run a
  // second time; 127 reports that execve failed.
  if (pid == 0) {
    ::dup2(tube[1], STDOUT_FILENO);
    ::dup2(tube_err[1], STDERR_FILENO);
    ::close(tube[0]);
    ::close(tube[1]);
    ::close(tube_err[0]);
    ::close(tube_err[1]);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  ::close(tube[1]);
  ::close(tube_err[1]);
  // The parent has just closed its write ends: while it held them, reading would not reach end of
  // file after the child's exit.
  fd_sortie = tube[0];
  if (fd_erreurs)
    *fd_erreurs = tube_err[0];
  else
    ::close(tube_err[0]);
  return pid;
}

Execution executer(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& environnement, int delai_secondes) {
  Execution x;
  int fd_sortie = -1, fd_erreurs = -1;
  pid_t pid = lancer_programme(argv, environnement, fd_sortie, &fd_erreurs);
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delai_secondes);
  bool ouvert_sortie = true, ouvert_erreurs = true;
  // Both pipes are drained together, because a child blocked on one full pipe would never finish
  // writing to the other.
  while (ouvert_sortie || ouvert_erreurs) {
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        limite - std::chrono::steady_clock::now());
    if (reste.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p[2] = {{fd_sortie, static_cast<short>(ouvert_sortie ? POLLIN : 0), 0},
                   {fd_erreurs, static_cast<short>(ouvert_erreurs ? POLLIN : 0), 0}};
    // A timeout or an interrupted wait goes back to the top, where the time left is computed
    // again.
    if (::poll(p, 2, static_cast<int>(reste.count())) <= 0) continue;
    char tampon[4096];
    for (int i = 0; i < 2; ++i) {
      // A writer that closes with nothing left to read may raise POLLHUP alone; read then returns
      // 0 and ends that stream.
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::read(p[i].fd, tampon, sizeof tampon);
      if (n <= 0) {
        (i == 0 ? ouvert_sortie : ouvert_erreurs) = false;
      } else {
        (i == 0 ? x.sortie : x.erreurs).append(tampon, static_cast<size_t>(n));
      }
    }
  }
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  // A child ended by a signal, such as the SIGKILL sent at the deadline, gives -1; output read
  // before that is kept.
  x.code = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
  ::close(fd_sortie);
  ::close(fd_erreurs);
  return x;
}

}  // namespace orva::test
