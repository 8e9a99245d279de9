// The report page's contents (self-contained, every tile, the recording,
// the per-frame data, escaping, refusals, size for long recordings) and the
// time axis drawn under pictures. tests/report_browser_test.py runs the page.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "report_fixture.h"
#include "tools/axis.h"
#include "tools/report.h"

namespace Orovox {
namespace {

using Tool::ReportInput;

// Checks the report page writer by rendering pages into strings and taking them apart with small
// text helpers, a base64 decoder, a UTF-8 walker, a JSON extractor and a PNG decoder. The parsed
// pieces are compared against the input that produced them: its audio bytes, its per-frame labels
// and volumes, its cues and the pictures its own tile callbacks return. Other tests spoil a
// fabricated input and expect a refusal that writes nothing, bound the size of a ten-minute page,
// and check the time axis drawn under a picture column by column.
std::string Data(const std::string& name) { return std::string(OROVOX_DATA_DIR) + "/" + name; }

// Built once on first use and shared by every test that calls it, so tests read it through the
// const reference and copy it before changing anything.
const ReportInput& Sample() {
  // One-second tiles: the sample's 162 frames make three per picture.
  static const ReportInput input = Orovox::Test::AnalysedReport(Data("sample.wav"), 1.0);
  return input;
}

std::string Page(const ReportInput& input) {
  std::ostringstream out;
  Tool::WriteReport(input, out);
  return out.str();
}

// Standard base64 alphabet to 0..63; anything else, '=' padding included, gives -1. The page's
// per-frame label and volume strings use the same alphabet, one character per frame.
int Base64Value(char c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
         : c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Six bits go in per character and a byte comes out whenever eight or more are pending; only the
// low bits are ever read. "TWE=" gives 'M' after two characters (1238 >> 4 is 77), 'a' after
// three, then stops at '='. Leftover bits under eight are dropped, and decoding ends at the first
// non-alphabet character, such as the closing quote.
std::string Unbase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = Base64Value(c);
    if (v < 0) break;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return out;
}

// What stands between `open` and the next `close` after `from`, and where it ends.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t& from) {
  const size_t a = text.find(open, from);
  // A missing `open` ends the caller's loop: `from` becomes npos.
  if (a == std::string::npos) {
    from = std::string::npos;
    return "";
  }
  // A missing `close` also sets npos and yields an empty string, so callers in a loop must discard
  // the result returned together with npos.
  const size_t b = text.find(close, a + open.size());
  from = b == std::string::npos ? b : b + close.size();
  return text.substr(a + open.size(), b == std::string::npos ? 0 : b - a - open.size());
}

// The search restarts one past each hit, so overlapping matches all count.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads each lead byte for its count of continuation bytes; C0, C1, F5 to FF and stray
// continuation bytes count as 9 and fail.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 9;
    // For n of 1 to 3 this requires every continuation byte to lie inside the string; for n of 0
    // the added one makes the test always false.
    if (n == 9 || i + n >= s.size() + (n == 0)) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Returns null when the data block is absent or unterminated, so callers' is_object assertions
// fail instead of parse throwing on a fragment.
nlohmann::json PageData(const std::string& page) {
  size_t at = 0;
  const std::string data = Between(page, "<script id=\"orovox-data\" type=\"application/json\">", "</script>", at);
  return at == std::string::npos ? nullptr : nlohmann::json::parse(data);
}

// The whole image, or an empty picture when the bytes are not a sound PNG.
Picture DecodePng(const std::string& bytes) {
  // The simplified libpng API needs a zeroed struct with its version set before reading the
  // header.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  // Set after the header is read, so finish_read converts any stored format to four bytes a pixel,
  // written as packed rows (stride 0).
  image.format = PNG_FORMAT_RGBA;
  Picture p{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), {}};
  p.pixels.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) return {};
  return p;
}

// Sizes are compared first, so memcmp only runs when both have the same dimensions.
bool SamePixels(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Rgba32Pixel)) == 0;
}

TEST(Report, SampleIsOneSelfContainedPageWithEveryTileAndFrame) {
  const ReportInput& in = Sample();
  const std::string page = Page(in);
  // rfind from position 0 succeeds only at the start: the page must begin with the doctype.
  ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");

  // Nothing comes from anywhere else.
  EXPECT_EQ(Count(page, "http://") + Count(page, "https://"), 0u);
  // Every src or href on a loading element must be a data: URL.
  for (const char* element : {"<script", "<img", "<link", "<iframe", "<audio", "<source", "<object", "<embed"})
    for (size_t at = 0; at != std::string::npos;) {
      const std::string tag = Between(page, element, ">", at);
      for (const char* attribute : {" src=\"", " href=\""})
        if (const size_t a = tag.find(attribute); a != std::string::npos) {
          EXPECT_EQ(tag.compare(a + std::strlen(attribute), 5, "data:"), 0) << element << tag.substr(0, 100);
        }
    }
  EXPECT_EQ(Count(page, "url("), 0u);

  // The recording, byte for byte.
  size_t at = 0;
  const std::string audio =
      Between(page, "<audio id=\"audio\" controls preload=\"auto\" src=\"data:audio/wav;base64,", "\"", at);
  EXPECT_EQ(Unbase64(audio), in.audioBytes);

  // Each picture in one-second tiles that cover every frame once, in order:
  // the bars' three, then the heat map's.
  std::vector<Picture> tiles;
  const std::string png = "data-src=\"data:image/png;base64,";
  for (at = 0; at != std::string::npos;) {
    const std::string tile = Between(page, "<div class=\"tile\" ", "></div>", at);
    // The npos check skips the empty result of the final, failed search.
    if (at != std::string::npos) tiles.push_back(DecodePng(Unbase64(tile.substr(tile.find(png) + png.size()))));
  }
  ASSERT_EQ(tiles.size(), 6u);
  for (size_t t = 0; t < tiles.size(); ++t) {
    // The sample's 162 frames at 60 fps in one-second tiles give 60, 60 and 42 frames, starting at
    // frames 0, 60 and 120.
    const int64_t first = static_cast<int64_t>(t % 3) * 60, count = t % 3 == 2 ? 42 : 60;
    EXPECT_TRUE(SamePixels(tiles[t], t < 3 ? in.bars(first, count) : in.heatmap(first, count))) << "tile " << t;
  }

  // The per-frame labels and volumes and the cues, as the script reads them.
  const nlohmann::json data = PageData(page);
  ASSERT_TRUE(data.is_object());
  const std::string labels = data["labels"], volume = data["volume"];
  ASSERT_EQ(data["labelWidth"], 1);
  ASSERT_EQ(labels.size(), in.label.size());
  ASSERT_EQ(volume.size(), in.volume.size());
  const float peak = *std::max_element(in.volume.begin(), in.volume.end());
  for (size_t i = 0; i < labels.size(); ++i) {
    // Labels are stored shifted by one, so rest (-1) is 'A' and phoneme 0 is 'B'.
    EXPECT_EQ(Base64Value(labels[i]) - 1, in.label[i]) << "frame " << i;
    // Volumes are quantised to 0..63 relative to the loudest frame; the tolerance is half a step.
    EXPECT_NEAR(Base64Value(volume[i]) / 63.0, in.volume[i] / peak, 0.5 / 63 + 1e-6) << "frame " << i;
  }
  ASSERT_EQ(data["cueStart"].size(), in.cues.size());
  for (size_t c = 0; c < in.cues.size(); ++c) {
    EXPECT_NEAR(data["cueStart"][c].get<double>(), in.cues[c].start, 1e-4);
    EXPECT_NEAR(data["cueEnd"][c].get<double>(), in.cues[c].end, 1e-4);
    // Cue names are stored once and each cue refers to its name by index.
    EXPECT_EQ(data["cueNames"][data["cueLabel"][c].get<size_t>()], in.cues[c].label);
  }

  // The shares count every frame, rest included.
  const size_t open = page.find("<table id=\"shares\">");
  ASSERT_NE(open, std::string::npos);
  const std::string table = page.substr(open, page.find("</table>", open) - open);
  int64_t counted = 0;
  // Rows read "</span> NAME</td><td class="num">COUNT</td>".
  const std::string before = "</span> ", between = "</td><td class=\"num\">";
  for (size_t at = table.find(before); at != std::string::npos; at = table.find(before, at + 1)) {
    const size_t name = at + before.size(), end = table.find(between, name);
    // Skips matches where another tag lies between the name and the count cell, which would not be
    // a share row.
    if (end == std::string::npos || table.find('<', name) != end) continue;
    const int64_t count = std::stoll(table.substr(end + between.size()));
    counted += count;
    if (table.compare(name, end - name, "rest") == 0) {
      EXPECT_EQ(count, std::count(in.label.begin(), in.label.end(), -1));
    }
  }
  EXPECT_EQ(counted, in.frames);
}

TEST(Report, TextFromFilesAndSettingsIsEscapedEverywhere) {
  const std::string hostile = "<img src=x onerror=alert(1)>\"'&</script><!--\xff\xc0\x80\x01";
  ReportInput in = Orovox::Test::SyntheticReport(0.5, {}, true);
  in.file = "take " + hostile + ".wav";
  in.summary = {{hostile, hostile}};
  in.mapping = hostile;
  in.labels[0] = "L" + hostile;
  in.rest = "R" + hostile;
  in.cues = Orovox::Test::RunsAsCues(in.label, in.labels, in.rest, in.fps, in.duration);
  in.audioLink = "takes/my take #1?%.wav";
  const std::string page = Page(in);

  // Each of the four invalid bytes, \x01 included, becomes U+FFFD (EF BF BD), as `shown` and
  // `clean` expect.
  EXPECT_TRUE(ValidUtf8(page));
  EXPECT_EQ(Count(page, "<img "), 0u);
  EXPECT_EQ(Count(page, "<!--"), 0u);
  // The hostile "</script" and "<img" must appear only escaped, leaving the page's own three
  // script elements.
  EXPECT_EQ(Count(page, "<script"), 3u);  // the page's own: the error hook, the data, the code
  EXPECT_EQ(Count(page, "</script"), 3u);
  const std::string shown = "&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;&lt;/script&gt;&lt;!--\xEF\xBF\xBD"
                            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  EXPECT_NE(page.find("<title>take " + shown + ".wav"), std::string::npos);
  EXPECT_NE(page.find("<h1>take " + shown + ".wav"), std::string::npos);
  EXPECT_NE(page.find("<tr><th>" + shown + "</th><td>" + shown + "</td></tr>"), std::string::npos);
  // The link is percent-encoded, so space, '#', '?' and '%' cannot end or redirect the URL.
  EXPECT_NE(page.find("src=\"takes/my%20take%20%231%3F%25.wav\""), std::string::npos);

  // The script gets the names back as they were, less the bytes that are not text.
  const nlohmann::json data = PageData(page);
  ASSERT_TRUE(data.is_object());
  const std::string clean = "<img src=x onerror=alert(1)>\"'&</script><!--\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  EXPECT_EQ(data["names"][0], "L" + clean);
  EXPECT_EQ(data["rest"], "R" + clean);
  EXPECT_EQ(data["cueNames"][data["cueLabel"][0].get<size_t>()], in.label[0] < 0 ? "R" + clean : "L" + clean);
}

// Each case spoils a fresh fabricated input and expects an Error whose message contains the case's
// text, with nothing written to the stream.
TEST(Report, RefusesInconsistentInputBeforeWritingAnything) {
  const struct {
    const char* what;
    std::function<void(ReportInput&)> spoil;
  } cases[] = {
      {"no frames", [](ReportInput& in) { in.frames = 0, in.volume.clear(), in.label.clear(); }},
      {"one of each per frame", [](ReportInput& in) { in.label.pop_back(); }},
      {"has label 5", [](ReportInput& in) { in.label[3] = 5; }},
      {"has volume", [](ReportInput& in) { in.volume[2] = std::nanf(""); }},
      {"one of each per label", [](ReportInput& in) { in.colors.pop_back(); }},
      {"give A, I, U, E, O", [](ReportInput& in) { in.mouths[1] = std::string(1, 'X'); }},  // not a literal: GCC 12 warns wrongly
      {"positive frame rate", [](ReportInput& in) { in.fps = 0.0; }},
      {"tileSeconds", [](ReportInput& in) { in.tileSeconds = -1.0; }},
      {"time order", [](ReportInput& in) { std::swap(in.cues.front(), in.cues.back()); }},
      {"not a MIME type", [](ReportInput& in) { in.audioBytes = "RIFF", in.audioMime = "audio/wav,x"; }},
      {"non-empty picture", [](ReportInput& in) { in.heatmap = [](int64_t, int64_t) { return Picture{}; }; }},
  };
  for (const auto& c : cases) {
    ReportInput in = Orovox::Test::SyntheticReport(0.5, {}, true);
    // At least two cues, so swapping the first and last actually breaks time order.
    ASSERT_GE(in.cues.size(), 2u);
    c.spoil(in);
    std::ostringstream out;
    try {
      Tool::WriteReport(in, out);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    EXPECT_TRUE(out.str().empty()) << c.what;
  }
}

// Two hours would take a minute to fabricate here; ten minutes at 60 fps
// show the same per-frame cost.
TEST(Report, LongRecordingCostsAFewBytesAFrameBesideItsPictures) {
  const ReportInput in = Orovox::Test::SyntheticReport(600.0, {}, true);
  const std::string page = Page(in);
  // 600 s at 60 fps is 36000 frames; ten-second tiles give 60 for each of the two pictures.
  EXPECT_EQ(Count(page, "<div class=\"tile\""), 2u * 60u);  // ten-second tiles
  EXPECT_EQ(Count(page, "<img "), 0u);                        // decoded only when shown
  // Roughly two base64 characters per frame (label and volume), 24 bytes per cue, and 100000 for
  // the fixed page.
  const size_t budget = 2 * static_cast<size_t>(in.frames) + 24 * in.cues.size() + 100000;
  EXPECT_LT(page.size(), budget) << in.frames << " frames, " << in.cues.size() << " cues";
}

TEST(TimeAxis, TicksEverySecondAndLabelsAsOftenAsTheyFit) {
  const struct {
    double fps, start;
    int32_t width;
    int major;  // seconds between labelled ticks
  } cases[] = {
      {60.0, 10.0, 600, 1},   // 60 px a second: every second labelled
      {60.0, 2.5, 300, 1},    // a start between seconds: the first tick 30 px in
      {10.0, 0.0, 600, 5},    // 10 px a second: labels every 5 s, ticks between
      {30.0, 3590.0, 600, 2}, // "1:00:00" is too wide for every second at 30 px
      {2.0, 0.0, 600, 30},    // too close for a tick a second: only the labelled ones
  };
  // A transparent tile colour tells the kept picture apart from the opaque margin added below it.
  constexpr Rgba32Pixel kTile{200, 10, 10, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE("fps " + std::to_string(c.fps) + ", start " + std::to_string(c.start));
    const Picture tile{c.width, 9, std::vector<Rgba32Pixel>(static_cast<size_t>(c.width) * 9, kTile)};
    const Picture out = Tool::WithTimeAxis(tile, c.start, c.fps);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, 9 + Tool::kTimeAxisHeight);
    // Coordinates here are within the margin, below the 9 picture rows.
    auto at = [&](int x, int y) { return out.pixels[static_cast<size_t>((9 + y) * out.width + x)]; };
    // A pixel with red under 160 counts as drawn ink.
    auto ink = [&](int x, int y) { return at(x, y).r < 160; };
    for (int i = 0; i < c.width * 9; ++i) ASSERT_EQ(out.pixels[static_cast<size_t>(i)].a, 0) << "the picture kept";
    for (int i = c.width * 9; i < c.width * out.height; ++i)
      ASSERT_EQ(out.pixels[static_cast<size_t>(i)].a, 255) << "an opaque margin";

    std::vector<int> tickAt(static_cast<size_t>(c.width), 0);  // 0 none, 1 minor, 2 labelled
    // Expected ticks fall at whole seconds inside the width; with start 2.5 at 60 fps, second 3
    // lands at x 30.
    for (int s = static_cast<int>(std::ceil(c.start)); (s - c.start) * c.fps < c.width; ++s) {
      const int x = static_cast<int>(std::lround((s - c.start) * c.fps));
      if (x >= c.width) break;
      const bool major = s % c.major == 0;
      // Below 3 px a second only the labelled ticks are drawn.
      if (major || c.fps >= 3.0) tickAt[static_cast<size_t>(x)] = major ? 2 : 1;
    }
    int labelled = 0;
    for (int x = 0; x < c.width; ++x) {
      const int want = tickAt[static_cast<size_t>(x)];
      // Row 0 is inked under every tick, row 2 only under labelled ones.
      EXPECT_EQ(ink(x, 0), want > 0) << "column " << x;
      EXPECT_EQ(ink(x, 2), want == 2) << "column " << x;
      if (want == 2) {
        bool text = false;
        // Label text is looked for within 12 columns either side, from row 4 down.
        for (int dx = -12; dx <= 12; ++dx)
          for (int y = 4; y < Tool::kTimeAxisHeight && x + dx >= 0 && x + dx < c.width; ++y) text |= ink(x + dx, y);
        labelled += text;
      }
    }
    EXPECT_GE(labelled, 2) << "labels under the labelled ticks";
  }
  // An empty picture, a zero frame rate and a negative start are each refused.
  EXPECT_THROW(Tool::WithTimeAxis(Picture{}, 0.0, 60.0), Error);
  EXPECT_THROW(Tool::WithTimeAxis(Picture{1, 1, {Rgba32Pixel{}}}, 0.0, 0.0), Error);
  EXPECT_THROW(Tool::WithTimeAxis(Picture{1, 1, {Rgba32Pixel{}}}, -1.0, 60.0), Error);
}

}  // namespace
}  // namespace Orovox
