/*
 * Generates a catalogue of COUNT demo maps and their files entirely from fixed tables and a small
 * integer hash, so every run yields the same records and bytes. records lists each map's catalogue
 * entry with addresses under the file server's base. writeFiles draws each map's picture on a
 * Canvas and writes it as a PNG. Beside it go a zip holding a gzipped level.dat written with Nbt
 * plus a 64 by 64 icon cut from the picture, and a plain or rich text description. Files that
 * already exist are kept.
 */
#include "server/demo/DemoMaps.h"

#include <string>
#include <utility>
#include <vector>

#include "core/io/FileSystem.h"
#include "core/lang/Dictionary.h"
#include "server/files/StoredFormats.h"

namespace gt {
namespace server {

using core::Any;
using core::Array;
using core::Dictionary;
using core::String;

namespace {

// The order matters: index() turns a kind into a position in TYPE_NAMES, SUMMARIES, SKY_TOP and
// SKY_BOTTOM, which all list the kinds in this order.
enum class Kind { SURVIVAL, PARKOUR, PUZZLE, BUILDING, PVP };

struct Map {
  Kind kind;
  const char16_t* caption;
};

const char16_t* const TYPE_NAMES[] = {u"生存", u"跑酷", u"解谜", u"建筑", u"PVP"};

// The position i of a map gives its number, its id (i + 1) and its file names, so reordering the
// table changes every id and file name.
const Map MAPS[DemoMaps::COUNT] = {
    {Kind::SURVIVAL, u"空岛生存"}, {Kind::SURVIVAL, u"荒野求生"},   {Kind::SURVIVAL, u"海岛漂流"},
    {Kind::SURVIVAL, u"雪原小屋"}, {Kind::SURVIVAL, u"沙漠绿洲"},   {Kind::SURVIVAL, u"丛林探险"},
    {Kind::SURVIVAL, u"地下城堡"}, {Kind::SURVIVAL, u"末日避难所"}, {Kind::PARKOUR, u"彩虹跑酷"},
    {Kind::PARKOUR, u"云端阶梯"},  {Kind::PARKOUR, u"熔岩之路"},    {Kind::PARKOUR, u"冰上飞跃"},
    {Kind::PARKOUR, u"高塔挑战"},  {Kind::PARKOUR, u"迷你跑酷"},    {Kind::PARKOUR, u"极限十关"},
    {Kind::PUZZLE, u"红石密室"},   {Kind::PUZZLE, u"逃出神庙"},     {Kind::PUZZLE, u"迷宫之心"},
    {Kind::PUZZLE, u"机关大师"},   {Kind::PUZZLE, u"消失的钥匙"},   {Kind::PUZZLE, u"时间谜题"},
    {Kind::BUILDING, u"中式庭院"}, {Kind::BUILDING, u"欧式城堡"},   {Kind::BUILDING, u"未来都市"},
    {Kind::BUILDING, u"海底宫殿"}, {Kind::BUILDING, u"空中花园"},   {Kind::BUILDING, u"像素画廊"},
    {Kind::PVP, u"双塔对决"},      {Kind::PVP, u"竞技场"},          {Kind::PVP, u"夺旗战"},
    {Kind::PVP, u"孤岛决战"},      {Kind::PVP, u"弓箭手之谷"},
};

// Game version patterns the maps fit, matched by the client against its installed releases.
const char16_t* const VERSION_PATTERNS[] = {u"1.7.*", u"1.6.4", u"1.6.4;1.7.10", u"1.7.10", u"1.*"};

const char16_t* const SUMMARIES[] = {
    u"从一无所有开始，收集资源、搭建住所，和朋友一起度过漫长的黑夜。",
    u"一关比一关难的跳跃路线，考验你的手速与耐心，看谁先到终点。",
    u"拉杆、按钮和红石电路组成的机关，找到线索才能打开下一扇门。",
    u"一座精心搭建的建筑作品，适合参观、拍照，也可以在此基础上继续创作。",
    u"两队对抗的竞技地图，准备好装备，和朋友一决高下。",
};

int index(Kind kind) {
  return static_cast<int>(kind);
}

// i = 4 gives 105, whose two digits after the first are "05".
String number(int i) {
  return String::valueOf(i + 101).mid(1, 2);  // "01".."32"
}

// Every fourth description is plain text; the others are rich text.
bool plainDescription(int i) {
  return i % 4 == 3;
}

// Mixes three small integers into one unsigned value so that each map, column, row or tree gets
// its own stable variation; unsigned arithmetic wraps, so the products may overflow and the result
// is still the same on every run.
unsigned hash(unsigned a, unsigned b, unsigned c) {
  unsigned h = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// An RGB image held as three bytes per pixel, row by row from the top left, the form that
// StoredFormats::png is given.
struct Canvas {
  int width;
  int height;
  std::string rgb;

  Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, '\0') {}
  void put(int x, int y, unsigned color) {
    // Pixels outside are dropped, so shapes may hang over the edges without checks in the callers.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // Pixel (x, y) starts at (y * width + x) * 3: x = 1, y = 2 on a width of 10 is byte 63.
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    rgb[at] = static_cast<char>((color >> 16) & 0xFF);
    rgb[at + 1] = static_cast<char>((color >> 8) & 0xFF);
    rgb[at + 2] = static_cast<char>(color & 0xFF);
  }
  void rect(int x, int y, int w, int h, unsigned color) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) put(i, j, color);
  }
  // A block with a lighter top edge and a darker bottom edge.
  void block(int x, int y, int size, unsigned color) {
    rect(x, y, size, size, color);
    rect(x, y, size, 2, shade(color, 40));
    // With size 16, rows 0 and 1 are lighter and rows 14 and 15 darker, leaving 12 rows of the
    // plain color.
    rect(x, y + size - 2, size, 2, shade(color, -40));
  }
  static unsigned shade(unsigned color, int delta) {
    unsigned out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
      int c = static_cast<int>((color >> shift) & 0xFF) + delta;
      // Each channel is clamped on its own: 0xF5F5F5 shaded by 40 becomes 0xFFFFFF.
      c = c < 0 ? 0 : c > 255 ? 255 : c;
      out |= static_cast<unsigned>(c) << shift;
    }
    return out;
  }
  static unsigned mix(unsigned a, unsigned b, int num, int den) {
    unsigned out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
      const int x = static_cast<int>((a >> shift) & 0xFF);
      const int y = static_cast<int>((b >> shift) & 0xFF);
      // Moves each channel num/den of the way from a to b; with 0 <= num <= den the value stays
      // within 0..255, and num = 0 gives a.
      out |= static_cast<unsigned>(x + (y - x) * num / den) << shift;
    }
    return out;
  }
};

// A landscape in the look of the map's type, different for every map.
Canvas picture(int i) {
  const Kind kind = MAPS[i].kind;
  static const unsigned SKY_TOP[] = {0x4A90D9, 0xFF9E5E, 0x1B1F3B, 0x87CEEB, 0x5B2C6F};
  static const unsigned SKY_BOTTOM[] = {0xBFE3FF, 0xFFE0A3, 0x3E4A7A, 0xE6F7FF, 0xD98880};
  const int W = DemoMaps::PICTURE_WIDTH, H = DemoMaps::PICTURE_HEIGHT, B = 16;
  Canvas c(W, H);
  for (int y = 0; y < H; ++y)
    c.rect(0, y, W, 1, Canvas::mix(SKY_TOP[index(kind)], SKY_BOTTOM[index(kind)], y, H));
  // Sun or moon.
  const int cx = 24 + static_cast<int>(hash(i, 1, 2) % (W - 48)), cy = 28, r = 13;
  const unsigned light = kind == Kind::PUZZLE ? 0xE8E8F0 : 0xFFE066;
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) c.put(cx + x, cy + y, light);
  // The ground: a rolling line of grass over dirt and stone.
  const int groundRows = 3;
  // One 16-pixel column at a time; columns in groups of three share a lift (bx / 3), so the ground
  // is three or four blocks high in stretches 48 pixels wide.
  for (int bx = 0; bx < W / B; ++bx) {
    const int lift = static_cast<int>(hash(i, bx / 3, 7) % 2);
    const int top = H - (groundRows + lift) * B;
    // Row 0 is the top block (grass, lava or snow), row 1 dirt and the rest stone, ending exactly
    // at the bottom since top is H minus whole blocks.
    for (int y = top, row = 0; y < H; y += B, ++row) {
      unsigned color = row == 0 ? 0x5DA130 : row == 1 ? 0x8B5A2B : 0x7F7F7F;
      if (kind == Kind::PARKOUR && row == 0 && i % 3 == 2) color = 0xE25822;   // lava
      if (kind == Kind::SURVIVAL && i % 4 == 3 && row == 0) color = 0xF5F5F5;  // snow
      // Each block is shaded by hash % 21 - 10, from -10 to +10, so neighbouring blocks of one
      // color differ slightly.
      c.block(bx * B, y, B, Canvas::shade(color, static_cast<int>(hash(i, bx, row) % 21) - 10));
    }
  }
  // ground is the top of an unlifted column; the objects below stand on it and, being drawn later,
  // paint over any lifted block in their way.
  const int ground = H - groundRows * B;
  switch (kind) {
    case Kind::SURVIVAL:
      // Three to five trees, each a 6 by 28 trunk under a 26-pixel crown block.
      for (int t = 0; t < 3 + i % 3; ++t) {
        const int x = 8 + static_cast<int>(hash(i, t, 3) % (W - 40));
        c.rect(x + 10, ground - 28, 6, 28, 0x6B4423);
        c.block(x, ground - 52, 26, 0x2E8B3A);
      }
      break;
    case Kind::PARKOUR:
      // Seven steps 34 pixels apart, each 11 pixels higher than the last, with up to 9 pixels more
      // from the hash.
      for (int s = 0; s < 7; ++s) {
        static const unsigned RAINBOW[] = {0xE74C3C, 0xF39C12, 0xF1C40F, 0x2ECC71,
                                           0x3498DB, 0x9B59B6, 0xECF0F1};
        c.block(12 + s * 34, ground - 14 - s * 11 - static_cast<int>(hash(i, s, 4) % 10), B,
                RAINBOW[(s + i) % 7]);
      }
      break;
    case Kind::PUZZLE:
      // A wall 9 blocks wide and 4 high from x = 56, with a gap wherever hash % 3 == 0; one red
      // block then sits somewhere in its top row.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
          if (hash(i, x, y) % 3 != 0) c.block(56 + x * B, ground - (y + 1) * B, B, 0x555566);
      c.block(56 + static_cast<int>(hash(i, 9, 9) % 9) * B, ground - 4 * B, B, 0xC0392B);
      break;
    case Kind::BUILDING:
      // Five towers 46 pixels apart, built of 2 to 6 double-size blocks stacked one block apart,
      // with a red top.
      for (int t = 0; t < 5; ++t) {
        const int height = 2 + static_cast<int>(hash(i, t, 5) % 5);
        for (int y = 0; y < height; ++y)
          c.block(20 + t * 46, ground - (y + 1) * B, B * 2, y == height - 1 ? 0xB03A2E : 0xC8C8C8);
      }
      break;
    case Kind::PVP:
      // Two towers of five blocks, red on the left and blue on the right, joined by a 4-pixel
      // bridge three blocks above the ground.
      for (int y = 0; y < 5; ++y) {
        c.block(24, ground - (y + 1) * B, B * 2, 0xC0392B);
        c.block(W - 24 - 2 * B, ground - (y + 1) * B, B * 2, 0x2E86C1);
      }
      c.rect(24 + 2 * B, ground - 3 * B, W - 48 - 4 * B, 4, 0x6B4423);
      break;
  }
  // A frame.
  c.rect(0, 0, W, 2, 0x222222);
  c.rect(0, H - 2, W, 2, 0x222222);
  c.rect(0, 0, 2, H, 0x222222);
  c.rect(W - 2, 0, 2, H, 0x222222);
  return c;
}

// The world's icon: the middle of the picture, 64 by 64.
std::string icon(const Canvas& picture) {
  // Crops a square as tall as the picture from its middle and scales it to 64 by 64 by taking the
  // nearest pixel; the picture must be at least as wide as it is tall.
  Canvas out(64, 64);
  const int side = picture.height;
  const int left = (picture.width - side) / 2;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Output pixel (x, y) reads source row y * side / 64 and column left + x * side / 64: with
      // side 128, x = 10 reads column left + 20.
      const size_t at =
          (static_cast<size_t>(y * side / 64) * picture.width + left + x * side / 64) * 3;
      out.put(x, y,
              (static_cast<unsigned char>(picture.rgb[at]) << 16) |
                  (static_cast<unsigned char>(picture.rgb[at + 1]) << 8) |
                  static_cast<unsigned char>(picture.rgb[at + 2]));
    }
  return StoredFormats::png(64, 64, out.rgb);
}

// Named binary tag writer for level.dat (big-endian, as the game reads it).
struct Nbt {
  std::string out;
  // Starts a tag with its type byte, then the name's length in two big-endian bytes, then the
  // name; type 1 is a byte, 3 an int, 4 a long, 8 a string and 10 a compound, as the tags below
  // use them.
  void name(char type, const std::string& n) {
    out.push_back(type);
    out.push_back(static_cast<char>(n.size() >> 8));
    out.push_back(static_cast<char>(n.size() & 0xFF));
    out += n;
  }
  void be(unsigned long long v, int bytes) {
    // Writes the low bytes of v, most significant first: be(0x1234, 2) writes 0x12 then 0x34.
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  void byteTag(const std::string& n, int v) {
    name(1, n);
    be(static_cast<unsigned>(v), 1);
  }
  void intTag(const std::string& n, int v) {
    name(3, n);
    be(static_cast<unsigned>(v), 4);
  }
  void longTag(const std::string& n, long long v) {
    name(4, n);
    be(static_cast<unsigned long long>(v), 8);
  }
  void stringTag(const std::string& n, const std::string& v) {
    name(8, n);
    be(v.size(), 2);
    out += v;
  }
};

std::string levelDat(int i) {
  Nbt nbt;
  // An unnamed root compound holding the Data compound; the two zero bytes at the end close them,
  // Data first.
  nbt.name(10, "");
  nbt.name(10, "Data");
  nbt.stringTag("LevelName", String(MAPS[i].caption).toStdString());
  nbt.intTag("version", 19133);
  nbt.stringTag("generatorName", MAPS[i].kind == Kind::BUILDING ? "flat" : "default");
  nbt.longTag("RandomSeed", 20250101LL * 100 + i);
  nbt.intTag("GameType", MAPS[i].kind == Kind::BUILDING ? 1 : 0);
  nbt.byteTag("MapFeatures", 1);
  nbt.byteTag("hardcore", 0);
  nbt.byteTag("allowCommands", MAPS[i].kind == Kind::PUZZLE ? 1 : 0);
  nbt.intTag("SpawnX", 0);
  nbt.intTag("SpawnY", 64);
  nbt.intTag("SpawnZ", 0);
  nbt.longTag("Time", 0);
  nbt.longTag("DayTime", MAPS[i].kind == Kind::PUZZLE ? 18000 : 1000);
  nbt.longTag("LastPlayed", 1735732800000LL);
  nbt.out.push_back(0);  // end of Data
  nbt.out.push_back(0);  // end of the root
  return StoredFormats::gzip(nbt.out);
}

// Plain text for every fourth map and HTML for the rest; the HTML names a player count from 2 up
// to 4 + i % 5, which is 4 to 8.
String description(int i) {
  const String caption = MAPS[i].caption;
  const String type = TYPE_NAMES[index(MAPS[i].kind)];
  const String versions = VERSION_PATTERNS[i % 5];
  const String summary = SUMMARIES[index(MAPS[i].kind)];
  if (plainDescription(i))
    return caption + u"\n类型：" + type + u"\n适用版本：" + versions + u"\n\n" + summary +
           u"\n\n安装后在游戏的单人游戏列表中选择“" + caption + u"”即可开始。\n";
  return u"<html><head><meta charset=\"utf-8\"></head><body>"
         u"<h3>" +
         caption + u"</h3><p><b>类型：</b>" + type + u"　<b>适用版本：</b>" + versions +
         u"</p><p>" + summary + u"</p><ul><li>支持 2 到 " + String::valueOf(4 + i % 5) +
         u" 人联机</li><li>推荐在房间中开启局域网后邀请好友加入</li></ul>"
         u"<p style=\"color:#888888\">演示地图，由参考服务生成。</p></body></html>\n";
}

String descriptionFile(int i) {
  // i = 3 gives map04.txt and i = 0 gives map01.html; records and writeFiles both take the name
  // from here, so the link and the file agree.
  return u"map" + number(i) + (plainDescription(i) ? u".txt" : u".html");
}

}  // namespace

Array<Any> DemoMaps::types() {
  Array<Any> out;
  for (const char16_t* name : TYPE_NAMES) out.append(Any(String(name)));
  return out;
}

Array<Any> DemoMaps::records(const String& files) {
  // A base time in seconds; map i gets base + i * 86400, one day later per map, so i = 2 gets base
  // + 172800.
  const long long day = 1700000000;
  Array<Any> out;
  for (int i = 0; i < COUNT; ++i) {
    const String base = files + u"maps/map" + number(i);
    Dictionary<Any> map;
    map.set(u"id", Any(static_cast<long long>(i + 1)));
    map.set(u"is_active", Any(true));
    map.set(u"type", Any(String(TYPE_NAMES[index(MAPS[i].kind)])));
    map.set(u"version_numbers", Any(String(VERSION_PATTERNS[i % 5])));
    map.set(u"caption", Any(String(MAPS[i].caption)));
    map.set(u"downloads", Any(static_cast<int>(hash(i, 11, 13) % 5000)));
    map.set(u"create_time", Any(day + i * 86400LL));
    map.set(u"download_url", Any(base + u".zip"));
    map.set(u"img_main_url", Any(base + u".png"));
    map.set(u"desc_url", Any(files + u"maps/" + descriptionFile(i)));
    out.append(Any(std::move(map)));
  }
  return out;
}

bool DemoMaps::writeFiles(const String& root, String* error) {
  const String folder = root + u"/maps";
  if (!core::FileSystem::directoryExists(folder) && !core::FileSystem::makeDirectories(folder)) {
    *error = u"cannot create " + folder;
    return false;
  }
  for (int i = 0; i < COUNT; ++i) {
    const String base = folder + u"/map" + number(i);
    const Canvas drawn = picture(i);
    const std::vector<std::pair<String, std::string>> files = {
        {base + u".png", StoredFormats::png(drawn.width, drawn.height, drawn.rgb)},
        {base + u".zip",
         StoredFormats::zip({{"level.dat", levelDat(i)}, {"icon.png", icon(drawn)}})},
        {folder + u"/" + descriptionFile(i), description(i).toStdString()},
    };
    for (const auto& file : files) {
      // A file that exists is left as it is, even if this code would now write different bytes;
      // only missing files are written, though every picture is still drawn.
      if (core::FileSystem::fileExists(file.first)) continue;
      if (!core::FileSystem::writeFile(
              file.first, core::Binary(file.second.data(), static_cast<int>(file.second.size())))) {
        *error = u"cannot write " + file.first;
        return false;
      }
    }
  }
  return true;
}

}  // namespace server
}  // namespace gt
