// A second, unprivileged user that a test run as root makes for itself (a
// system account without a home or a shell) and removes again at the end:
// the other user of a shared folder, whose planted links and races the
// tools must withstand. Where no user can be made (not root, no useradd),
// Usable() is false and WhyNot() says why.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

class SecondUser {
public:
    SecondUser() : name_("v8user" + std::to_string(getpid())) {
        if (geteuid() != 0) {
            why_ = "needs root to make a second user";
            return;
        }
        const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin " +
                                name_ + " >/dev/null 2>&1";
        // Tests running side by side take turns at /etc/passwd's lock.
        bool added = false;
        for (int attempt = 0; !added && attempt < 20; ++attempt) {
            added = std::system(add.c_str()) == 0;
            if (!added) usleep(50000);
        }
        if (!added) {
            why_ = "useradd could not make a second user";
            return;
        }
        made_ = true;
        if (const passwd* entry = getpwnam(name_.c_str())) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
        } else {
            why_ = "the user useradd made is not found";
        }
    }
    ~SecondUser() {
        if (made_ && std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()) != 0)
            std::cerr << "userdel " << name_ << " failed\n";
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    bool Usable() const { return uid_ != 0; }
    const std::string& WhyNot() const { return why_; }
    // In a child process: become this user for good.
    bool Become() const {
        return setgroups(0, nullptr) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0;
    }

private:
    std::string name_;
    std::string why_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};
