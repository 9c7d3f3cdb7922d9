#pragma once
// The demo catalogue's playable game version: "1.7.10" "Demo" (installed by the client as
// 1.7.10-Demo), made from the built vantorel-demo-game. The file server offers its archive
// (versions/1.7.10-Demo.zip: the launch template and the program at the top, since the client
// unpacks it into a folder named after the version) and its upgrade tree with the file list
// (versions/1.7.10-Demo/). Plain functions.

#include <string>
#include <vector>

#include "core/lang/Any.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "server/files/StoredFormats.h"

namespace gt {
namespace server {

class DemoGameVersion {
 public:
  static constexpr long long ID = 3;
  static constexpr const char16_t* NUMBER = u"1.7.10";
  static constexpr const char16_t* CAPTION = u"Demo";
  static constexpr const char16_t* PROGRAM = u"vantorel-demo-game";
  // A bigger "program" is somebody else's file.
  static constexpr long long MAX_PROGRAM_BYTES = 256LL * 1024 * 1024;

  // number + "-" + caption: the client's folder and archive name.
  static core::String localName();
  // The "game_versions" record; files is the file server's base address ("http://host:port/").
  static core::Dictionary<core::Any> record(const core::String& files);
  // The launch template: starts the program from the version folder with the player's nick.
  // No Java: the program is native.
  static core::String templateText();
  // The archive members (template, then the program with its execute bits).
  static std::vector<StoredFormats::ZipEntry> members(const std::string& program);

  // The demo game program: option when not empty; otherwise the program beside this server
  // program, or in the bin folder beside its folder (the build's layout: server/ and bin/).
  // Empty when none exists.
  static core::String findProgram(const core::String& option);
  // Whether a catalogue's version list offers this version (a download address ending in
  // versions/1.7.10-Demo.zip).
  static bool isOffered(const core::Array<core::Any>& gameVersions);
  // Brings root/versions/1.7.10-Demo.zip and the tree root/versions/1.7.10-Demo/ (template,
  // program, index.json) in line with program, rewriting only what differs. False with a
  // message.
  static bool writeFiles(const core::String& root, const core::String& program,
                         core::String* error);
};

}  // namespace server
}  // namespace gt
