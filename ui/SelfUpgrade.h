#pragma once
// The program's own upgrade, from the main window's menu and from the login window when the
// service refuses a client that is too old. User-interface thread only.

class QWidget;

namespace webtask {
class Client;
}

namespace selfupgrade {

// Starts the self-upgrade of a portable copy; an installed copy tells the player that the
// package manager upgrades it and opens the site's page instead.
void start(webtask::Client& client, QWidget* parent);

}  // namespace selfupgrade
