/*
 * Drops root's rights for part of a test by forking: the child changes its ids, runs the body and
 * sends the resulting text through a pipe, which the parent reads to its end before it collects
 * the child. Files the body needs must be handed over beforehand, while the caller still has the
 * right to change owners.
 */
#include "ordinary_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace wiblet::test_support {

namespace {

void giveAway(const std::filesystem::path& path)
{
    // lchown changes a symbolic link itself, so a link's target outside the tree keeps its owner.
    if (::lchown(path.c_str(), kOrdinaryUid, kOrdinaryGid) != 0) {
        throw std::runtime_error("cannot give " + path.string() + " to the ordinary user");
    }
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write has sent nothing, so the same bytes are tried again.
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

}  // namespace

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

void handToOrdinaryUser(const std::filesystem::path& path)
{
    if (!runsAsRoot()) {
        return;
    }
    giveAway(path);
    // symlink_status does not follow links: a path that is a link to a folder is given away
    // itself, and the folder behind it is not walked.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            giveAway(entry.path());
        }
    }
}

std::string runAsOrdinaryUser(const std::function<std::string()>& body)
{
    int channel[2] = {-1, -1};
    if (::pipe(channel) != 0) {
        return "child failed: no pipe";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return "child failed: no fork";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        // NOTE: the groups first, then the group, then the user: after setuid the rest may no
        // longer be changed.
        if (runsAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGid) != 0 || ::setuid(kOrdinaryUid) != 0)) {
            // When the switch fails the body is not run at all, so it cannot pass or fail with
            // root's rights.
            result = "child failed: cannot become the ordinary user";
        } else {
            try {
                result = body();
            } catch (const std::exception& error) {
                result = std::string("child failed: ") + error.what();
            } catch (...) {
                result = "child failed: an exception";
            }
        }
        writeAll(channel[1], result);
        // NOTE: _exit, so that nothing of the test framework's state runs again in the child.
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char chunk[4096];
    // Reading comes before waitpid: a child whose text overfills the pipe blocks until someone
    // reads, and waiting first would hang both. The end arrives only because the parent has closed
    // its own write end.
    for (;;) {
        const ssize_t got = ::read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The number is the raw wait status, not an exit code; any text received is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed: status " + std::to_string(status);
    }
    return result;
}

std::vector<std::string> ordinaryUserPrefix()
{
    if (!runsAsRoot()) {
        return {};
    }
    return {"setpriv", "--reuid=" + std::to_string(kOrdinaryUid), "--regid=" + std::to_string(kOrdinaryGid),
            "--clear-groups", "--"};
}

}  // namespace wiblet::test_support
