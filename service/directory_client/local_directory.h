#pragma once

#include <string>
#include <string_view>

namespace dovetrace::directory_client {

// The "DirectoryServer" that means the user's own directory: dovetrace-directory answering from their
// address book (and the sources of /etc/quorvel/directory.conf), started by the first look-up that
// needs it and reused while it runs. The package's machine-wide settings name it, so a new user's
// look-ups are answered with nothing set up.
inline constexpr std::string_view kLocalDirectory = "local";

// The address of the user's running directory ("http://127.0.0.1:PORT/SECRET"), started now when none
// is running. The directory answers only addresses that start with the secret it made (other users of
// the machine can reach its port), so the address is kept in a folder only this user can read
// ($XDG_RUNTIME_DIR/dovetrace, else ~/.cache/dovetrace, mode 0700; the file "directory", mode 0600,
// holds the address and the process id). A port is taken as the user's directory only while a
// process of this user listens on it, so every user of a machine has a directory of their own. Look-ups that start
// together start one directory (a lock on that folder). The program is dovetrace-directory beside the
// running program, else the installed one; $DOVETRACE_DIRECTORY_PROGRAM names another. Throws
// std::runtime_error when it cannot be started.
[[nodiscard]] std::string local_directory_server();

}  // namespace dovetrace::directory_client
