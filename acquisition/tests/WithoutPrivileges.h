// File and folder permissions do not bind the superuser, so as root a check of what they refuse
// runs in a child process that has given up its privileges (it becomes "nobody").
#pragma once

#include <sys/wait.h>
#include <unistd.h>

// The check's result, from a child without privileges when running as root.
template <typename Check>
bool HoldsWithoutPrivileges(Check check) {
    if (geteuid() != 0) return check();
    const pid_t child = fork();
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}
