#pragma once
// The demonstration map store of a fresh data folder: over thirty maps of five types, each with
// a picture drawn here, a description (most as rich text, some plain) and a ZIP archive of a
// small world whose files sit at the top of the archive, since the client unpacks it into a
// folder named after the map. Used by the demo catalogue; plain functions.

#include "core/lang/Any.h"
#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace server {

class DemoMaps {
 public:
  static constexpr int COUNT = 32;
  static constexpr int PICTURE_WIDTH = 256;
  static constexpr int PICTURE_HEIGHT = 160;

  // The "game_map_types" list.
  static core::Array<core::Any> types();
  // The "game_maps" records; files is the file server's base address ("http://host:port/").
  static core::Array<core::Any> records(const core::String& files);
  // Writes root/maps/: mapNN.png, mapNN.zip and mapNN.html or mapNN.txt, keeping files that
  // are there already. False with a message.
  static bool writeFiles(const core::String& root, core::String* error);
};

}  // namespace server
}  // namespace gt
