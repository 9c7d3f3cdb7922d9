/*
 * Chooses between two paths. A portable copy starts the self-upgrade with its program directory
 * and the download server's upgrade base; an installed copy shows a notice and opens the site's
 * home page in the browser.
 */
#include "ui/SelfUpgrade.h"

#include "ui/Launchers.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "webtask/api/Client.h"

namespace selfupgrade {

void start(webtask::Client& client, QWidget* parent) {
  if (client.folders().isInstalled()) {
    MessageDialog(parent).showInformation(
        QStringLiteral("版本更新"),
        QStringLiteral("这份盒子由系统的软件包管理器安装，不能自行更新。\r\n"
                       "请用软件包管理器更新，或在将要打开的网页上下载新版本。"));
    gt::net::URL page = servicepages::sitePage(client, u"home");
    // The ref is appended by hand after the "target=home" query that sitePage built. This path
    // does not go through openWithSession, so no session fields are added.
    page.query += u"&ref=" + servicepages::clientRef();
    servicepages::openInBrowser(page);
    return;
  }
  launchers::startSelfUpgrade(client.programDirectory(),
                              servicepages::upgradeBase(client).toString());
}

}  // namespace selfupgrade
