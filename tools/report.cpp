/*
 * Writes one self-contained HTML page for browsing and playing a recording's analysis. WriteReport
 * runs Check and paints each picture lane's first tile before writing anything, so bad input
 * throws while the stream is still empty. It then streams the head, player, summary, tracks,
 * legend and shares, and last a JSON data block followed by the page script. Every supplied string
 * passes through Html or Json, which both clean the UTF-8 first. Per-frame labels and volumes
 * travel as base64 digit strings that the script's digit(), labelAt() and volumeAt() decode, so
 * those encoders and decoders must change together.
 */
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "png.h"

namespace Orovox::Tool {
namespace {

// --- Text --------------------------------------------------------------------------------

// Valid UTF-8 whatever the bytes: a byte that does not start or continue a
// well-formed character, and every control character but tab and line
// breaks (which HTML refuses), becomes U+FFFD.
std::string CleanUtf8(std::string_view s) {
  // Put in for each rejected byte, so one bad byte costs one character and the scan resumes at the
  // very next byte.
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // ASCII is copied as is unless it is a control character; DEL (0x7F) counts as one.
    if (b < 0x80) {
      const bool control = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
      out += control ? kReplacement : std::string(1, static_cast<char>(b));
      ++i;
      continue;
    }
    // n is how many continuation bytes the lead byte promises, cp starts with the lead's payload
    // bits, and min is the smallest code point that needs this length. Leads 0x80 to 0xC1 and 0xF5
    // to 0xFF leave n at 0 and are rejected.
    size_t n = 0;
    uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07, min = 0x10000;
    // The whole sequence must lie inside s: with n = 2 at i = 5, bytes 5 to 7 are read, so
    // s.size() must be at least 8, which i + n < s.size() requires.
    bool ok = n > 0 && i + n < s.size();
    // Each continuation byte must have the form 10xxxxxx, and its six low bits are shifted in: E2
    // 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (size_t k = 1; ok && k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives cp 0, below min 0x800), values past U+10FFFF, UTF-16
    // surrogates, and the C1 controls U+0080 to U+009F, matching the ASCII control rule above.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp < 0xA0);
    // A good character is copied as its own bytes; a bad one replaces only its first byte, so each
    // following byte gets its own chance to start a character.
    if (ok) {
      out.append(s.substr(i, n + 1));
      i += n + 1;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

// Text for an element or a quoted attribute.
std::string Html(std::string_view s) {
  std::string out;
  // Escaping runs byte by byte after cleaning; no byte of a multi-byte UTF-8 character is ASCII,
  // so such characters pass through whole. Both quote kinds are escaped, so the result fits either
  // attribute quoting.
  for (char c : CleanUtf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JSON string that is also safe inside a <script> element: no "</", no
// "<!--", and no line separators that older script parsers end lines at.
std::string Json(std::string_view s) {
  std::string out = "\"";
  // After cleaning, tab, line feed and carriage return are the only ASCII controls left, so the
  // three escapes below cover every control a JSON string can meet here.
  const std::string clean = CleanUtf8(s);
  for (size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Writing '<', '>' and '&' as unicode escapes keeps "</script" and "<!--" out of the page
      // source, while JSON.parse still returns the same text.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. The third byte picks which, and i
        // skips the two bytes already consumed. Near the end, compare sees fewer than three bytes
        // and does not match.
        if (clean.compare(i, 3, "\xE2\x80\xA8") == 0 || clean.compare(i, 3, "\xE2\x80\xA9") == 0) {
          out += clean[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A relative path as a URL: every byte but the unreserved ones and '/'
// percent-encoded, so that '#', '?', '%' and spaces in file names stay
// part of the path.
std::string UrlPath(std::string_view path) {
  // Each escaped byte becomes '%' and two uppercase hex digits: a space gives %20, '#' gives %23,
  // and each byte of a multi-byte UTF-8 name is escaped on its own.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // The cast to unsigned char keeps bytes above 0x7F a valid argument to isalnum.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Fixed-point text with at most `decimals` places and no trailing zeros. Decimal(2.5, 2) prints
// "2.50" and returns "2.5", and Decimal(3.0, 3) returns "3". Decimal(-0.001, 2) prints "-0.00",
// trims it to "-0" and returns "0". The '.' test keeps the zeros of a number printed without a
// point, such as "10".
std::string Decimal(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

// Whole seconds as m:ss, or as h:mm:ss from an hour on: 125.9 floors to 125 and gives "2:05", and
// 3725 gives "1:02:05".
std::string Clock(double seconds) {
  const auto s = static_cast<int64_t>(std::floor(seconds));
  char buf[64];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

// Seconds with up to two places, plus the clock form from one minute on: 75.5 gives "75.5 s
// (1:15)" and 42 gives "42 s".
std::string Duration(double seconds) {
  const std::string plain = Decimal(seconds, 2) + " s";
  return seconds >= 60.0 ? plain + " (" + Clock(seconds) + ")" : plain;
}

// Each channel is clamped to 0..1, with non-finite values taken as 0, then scaled by 255 and
// rounded. A channel of 0.5 gives 127.5, rounded to 128 and written as 80, so (1, 0.5, 0) becomes
// #ff8000.
std::string Css(const ColorEntry& c) {
  auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
  };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

// The standard base64 alphabet, shared by WriteBase64, LabelCodes and VolumeCodes. The script's
// digit() inverts it by character ranges, so its order must stay as it is.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of `data`, written a piece at a time so that no second copy of a
// large recording is held.
void WriteBase64(std::ostream& out, std::string_view data) {
  // The buffer is emptied whenever fewer than four free bytes remain, so every group of four fits;
  // with 4096 bytes this happens exactly when it is full.
  char buf[4096];
  size_t n = 0;
  auto flush = [&] {
    out.write(buf, static_cast<std::streamsize>(n));
    n = 0;
  };
  size_t i = 0;
  // Each whole group of three bytes becomes four six-bit digits, taken from the high end: the
  // bytes 4D 61 6E form 0x4D616E and give "TWFu".
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = uint32_t{static_cast<unsigned char>(data[i])} << 16 |
                       uint32_t{static_cast<unsigned char>(data[i + 1])} << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    buf[n++] = kBase64[v >> 18];
    buf[n++] = kBase64[(v >> 12) & 63];
    buf[n++] = kBase64[(v >> 6) & 63];
    buf[n++] = kBase64[v & 63];
    if (n + 4 > sizeof buf) flush();
  }
  // One or two leftover bytes are zero-padded to 24 bits. One byte yields two digits and "==", two
  // bytes yield three digits and "=", so "M" gives "TQ==".
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const uint32_t v = uint32_t{static_cast<unsigned char>(data[i])} << 16 |
                       (two ? uint32_t{static_cast<unsigned char>(data[i + 1])} << 8 : 0);
    buf[n++] = kBase64[v >> 18];
    buf[n++] = kBase64[(v >> 12) & 63];
    buf[n++] = two ? kBase64[(v >> 6) & 63] : '=';
    buf[n++] = '=';
  }
  // The final flush also runs for empty data, where it writes nothing.
  flush();
}

// --- The input -----------------------------------------------------------------------------

bool MimeType(const std::string& s) {
  // Accepts type/subtype made only of letters, digits, '-', '+' and '.', with text on both sides
  // of the slash. "audio/wav" passes, while "audio/", "/wav" and anything with parameters after
  // ';' fail. The value is placed in a data: URL just before ";base64,", so a ';' or a quote in it
  // would change that URL.
  const size_t slash = s.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == s.size()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '+' || c == '.')) return false;
  // The character loop allows more slashes; this rejects any second one, so "audio/x/y" fails.
  return s.find('/', slash + 1) == std::string::npos;
}

// Everything that could stop the page halfway is refused before its first
// byte is written.
void Check(const ReportInput& in) {
  // Every problem throws an Error prefixed "report:". WriteReport calls this before writing, so
  // nothing has reached the stream yet.
  auto fail = [](const std::string& what) { throw Error("report: " + what); };
  // fps turns times into frames and frames into positions throughout the page, so it must be
  // finite and above 0.
  if (!std::isfinite(in.fps) || in.fps <= 0.0) fail("fps is " + Decimal(in.fps, 3) + "; give a positive frame rate");
  if (in.frames < 1) fail("the timeline has no frames; a report needs at least one");
  const auto frames = static_cast<size_t>(in.frames);
  if (in.volume.size() != frames || in.label.size() != frames)
    fail("there are " + std::to_string(in.volume.size()) + " volumes and " + std::to_string(in.label.size()) +
         " labels for " + std::to_string(frames) + " frames; give one of each per frame");
  // A duration of 0 is allowed; the page's length then comes from the frames and cues.
  if (!std::isfinite(in.duration) || in.duration < 0.0) fail("the duration must be 0 or more seconds");
  // tileSeconds times fps gives the frames per tile, which WriteReport rounds and keeps at 1 or
  // more.
  if (!std::isfinite(in.tileSeconds) || in.tileSeconds <= 0.0)
    fail("tileSeconds is " + Decimal(in.tileSeconds, 3) + "; give a positive length");
  if (in.labels.empty()) fail("no labels; give the profile's phonemes or the mapping's shapes");
  // Labels plus rest travel as codes 0 to labels.size() in at most two base64 digits, which hold
  // 4096 values; refusing 4095 labels or more keeps every code within that.
  if (in.labels.size() >= 4095) fail(std::to_string(in.labels.size()) + " labels are more than the page's 4094");
  if (in.colors.size() != in.labels.size() || in.mouths.size() != in.labels.size())
    fail(std::to_string(in.colors.size()) + " colours and " + std::to_string(in.mouths.size()) + " mouths for " +
         std::to_string(in.labels.size()) + " labels; give one of each per label");
  // Each mouth must name a group of kMouths, whose data-mouth attributes are "", A, I, U, E and O;
  // place() shows the group whose attribute equals the label's mouth.
  for (size_t l = 0; l < in.mouths.size(); ++l) {
    const std::string& m = in.mouths[l];
    if (!(m.empty() || m == "A" || m == "I" || m == "U" || m == "E" || m == "O"))
      fail("the mouth of label " + Json(in.labels[l]) + " is " + Json(m) + "; give A, I, U, E, O or \"\" (closed)");
  }
  const auto count = static_cast<int32_t>(in.labels.size());
  // A frame's label is -1 for rest or an index into labels, because LabelCodes adds one and the
  // script subtracts it. Volumes must be finite and not negative, so VolumeCodes' ratio to the
  // peak stays within 0..1.
  for (size_t i = 0; i < frames; ++i) {
    if (in.label[i] < -1 || in.label[i] >= count)
      fail("frame " + std::to_string(i) + " has label " + std::to_string(in.label[i]) + "; give -1 (rest) or 0 to " +
           std::to_string(count - 1));
    if (!std::isfinite(in.volume[i]) || in.volume[i] < 0.0f)
      fail("frame " + std::to_string(i) + " has volume " + Decimal(in.volume[i], 6) + "; give 0 or more");
  }
  // Cue starts must not decrease, and no cue may end before it starts; since last starts at 0, a
  // cue starting before 0 is refused too. The script's cueAt binary-searches cueStart on this
  // order.
  double last = 0.0;
  for (size_t c = 0; c < in.cues.size(); ++c) {
    const Cue& cue = in.cues[c];
    if (!std::isfinite(cue.start) || !std::isfinite(cue.end) || cue.start < last || cue.end < cue.start)
      fail("cue " + std::to_string(c) + " (" + Decimal(cue.start, 4) + " to " + Decimal(cue.end, 4) +
           " s) is out of time order; give cues that follow each other");
    last = cue.start;
  }
  // The MIME type is checked only when it will be used: a link takes precedence over embedded
  // bytes, and with neither the page has no player.
  if (in.audioLink.empty() && !in.audioBytes.empty() && !MimeType(in.audioMime))
    fail("the audio type " + Json(in.audioMime) + " is not a MIME type; give one such as audio/wav");
}

// One or two base64 digits a frame: the label plus one (0 for rest).
std::string LabelCodes(const ReportInput& in, int width) {
  // Values run from 0 (rest) to labels.size(). With width 2 a value v is written as v / 64, then v
  // % 64: label 99 gives 100, written "Bk", which labelAt reads back as 1 × 64 + 36 − 1 = 99.
  std::string s;
  s.reserve(in.label.size() * static_cast<size_t>(width));
  for (int32_t l : in.label) {
    const int v = l + 1;
    if (width == 2) s += kBase64[v >> 6];
    s += kBase64[v & 63];
  }
  return s;
}

// One base64 digit a frame: the volume in 64 steps of the loudest frame.
std::string VolumeCodes(const ReportInput& in, float peak) {
  // Each volume is divided by the peak, capped at 1 and rounded onto 0..63. With peak 0.8, a
  // volume of 0.4 gives 31.5, rounded to 32, the digit 'g', which volumeAt shows as 32/63. With
  // peak 0 every frame becomes 'A'.
  std::string s;
  s.reserve(in.volume.size());
  for (float v : in.volume) s += kBase64[peak > 0.0f ? std::lround(std::min(1.0f, v / peak) * 63.0f) : 0];
  return s;
}

// --- The page -----------------------------------------------------------------------------

const char* const kStyle = R"CSS(
:root{--ink:#1d2330;--muted:#5b6475;--line:#d5d9e0;--panel:#f5f6f8;--accent:#d6336c}
*{box-sizing:border-box}
body{margin:0;padding:16px 20px 40px;font:14px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:var(--ink);background:#fff}
h1{font-size:20px;margin:0 0 12px;word-break:break-all}
h1 small{color:var(--muted);font-weight:normal}
h2{font-size:15px;margin:20px 0 8px}
#top{display:flex;gap:20px;align-items:stretch;flex-wrap:wrap}
#player{flex:1 1 420px;display:flex;flex-direction:column;gap:10px}
#player audio{width:100%}
#noaudio{color:var(--muted);padding:8px;border:1px dashed var(--line);border-radius:6px}
#now{display:grid;grid-template-columns:repeat(3,auto);gap:4px 18px;justify-content:start;font-variant-numeric:tabular-nums}
#now b{font-weight:600}
#summary{align-self:flex-start}
#mouthbox{flex:0 0 280px;background:var(--panel);border:1px solid var(--line);border-radius:10px;padding:10px;text-align:center}
#mouth{width:260px;height:156px;display:block;margin:0 auto}
#mouthlabel{display:inline-block;font-size:34px;font-weight:700;letter-spacing:.04em;min-height:1.2em;min-width:1.5em;padding:0 12px;border-bottom:6px solid transparent}
#toolbar{display:flex;gap:6px;align-items:center;margin:16px 0 6px;flex-wrap:wrap}
#toolbar button{font:inherit;padding:3px 10px;border:1px solid var(--line);background:#fff;border-radius:5px;cursor:pointer}
#toolbar button:hover{background:var(--panel)}
#toolbar .hint{color:var(--muted);margin-left:8px;font-size:12px}
#tracks{display:flex;border:1px solid var(--line);border-radius:8px;overflow:hidden}
#names{flex:0 0 92px;background:var(--panel);border-right:1px solid var(--line);font-size:12px;color:var(--muted)}
#names div{box-sizing:content-box;display:flex;align-items:center;padding:0 8px;border-bottom:1px solid var(--line);overflow:hidden}
#scroller{flex:1;overflow-x:auto;overflow-y:hidden;position:relative}
#content{position:relative;cursor:crosshair;min-width:100%}
.lane{box-sizing:content-box;position:relative;border-bottom:1px solid var(--line);overflow:hidden}
.lane svg{position:absolute;top:0;height:100%;overflow:visible}
.tile{position:absolute;top:0;height:100%}
.tile img{display:block;width:100%;height:100%}
.note{position:absolute;top:0;bottom:0;display:none;align-items:center;justify-content:center;color:var(--muted);font-style:italic}
.far .note{display:flex}
.crisp .tile img{image-rendering:pixelated}
#lane-bars{background:repeating-conic-gradient(#eef0f3 0 25%,#fff 0 50%) 0 0/12px 12px}
#playhead{position:absolute;top:0;bottom:0;left:0;width:2px;margin-left:-1px;background:var(--accent);pointer-events:none;will-change:transform}
#legend{display:flex;flex-wrap:wrap;gap:6px 16px;margin-top:10px}
.key{display:inline-flex;align-items:center;gap:6px}
.sw{display:inline-block;width:14px;height:14px;border-radius:3px;border:1px solid rgba(0,0,0,.2)}
table{border-collapse:collapse}
td,th{padding:3px 12px 3px 0;text-align:left;vertical-align:top}
th{font-weight:600;color:var(--muted)}
td.num{text-align:right;font-variant-numeric:tabular-nums}
.share{display:inline-block;height:10px;border-radius:2px;vertical-align:middle}
#bottom{display:flex;gap:40px;flex-wrap:wrap}
#errors{color:#b00020;white-space:pre-wrap}
#selfcheck{display:none}
)CSS";

// Runs before anything else, so that a failure anywhere on the page shows.
const char* const kErrorHook = R"JS(
(function(){var root=document.documentElement;
window.orovoxErrors=[];
function fail(m){window.orovoxErrors.push(String(m));root.setAttribute("data-state","error");
var e=document.getElementById("errors");if(e){e.hidden=false;e.textContent=window.orovoxErrors.join("\n");}}
window.orovoxFail=fail;
window.addEventListener("error",function(ev){fail((ev.message||"error")+" (line "+(ev.lineno||0)+")");});
window.addEventListener("unhandledrejection",function(ev){fail("unhandled rejection: "+ev.reason);});})();
)JS";

// The page's behaviour. It parses the orovox-data block and keeps pps (pixels per second) between
// fitPps, where the whole recording fills the view, and maxPps. maxPps caps pps at 16 pixels a
// frame and 3e7 pixels of content, unless fitting the view needs more. render() draws for a window
// from 1.5 views left of the scroll to 2.5 views right, and redraws only when the needed span
// leaves that window or the zoom changes. window.orovoxReport and the #selfcheck hash let a
// headless browser drive and read the page.
const char* const kScript = R"JS(
(function(){
"use strict";
var D=JSON.parse(document.getElementById("orovox-data").textContent);
var fps=D.fps,frames=D.frames,END=D.end,TILE=D.tileFrames;
var $=function(id){return document.getElementById(id);};
var audio=$("audio"),scroller=$("scroller"),content=$("content"),playhead=$("playhead");

// Per-frame codes: base64 digits, one or two a frame.
function digit(c){return c>=97?c-71:c>=65?c-65:c>=48?c+4:c===43?62:63;}
function labelAt(i){
  if(D.labelWidth===1)return digit(D.labels.charCodeAt(i))-1;
  return digit(D.labels.charCodeAt(2*i))*64+digit(D.labels.charCodeAt(2*i+1))-1;}
function volumeAt(i){return digit(D.volume.charCodeAt(i))/63;}
function frameAt(t){return Math.max(0,Math.min(frames-1,Math.round(t*fps)));}
function cueAt(t){
  var s=D.cueStart,lo=0,hi=s.length-1,found=-1;
  while(lo<=hi){var m=(lo+hi)>>1;if(s[m]<=t){found=m;lo=m+1;}else hi=m-1;}
  if(found>=0&&t<D.cueEnd[found])return found;
  return -1;}
function firstCueEndingAfter(t){
  var e=D.cueEnd,lo=0,hi=e.length;
  while(lo<hi){var m=(lo+hi)>>1;if(e[m]<=t)lo=m+1;else hi=m;}
  return lo;}

var pps=1,fitPps=1,maxPps=1,cur=0,follow=true,rendered=null;
function viewWidth(){return Math.max(1,scroller.clientWidth);}
function limits(){
  fitPps=viewWidth()/END;
  maxPps=Math.max(fitPps,Math.min(fps*16,3e7/END));}

function setZoom(p,anchorTime,anchorX){
  limits();
  pps=Math.max(fitPps,Math.min(maxPps,p));
  content.style.width=Math.max(viewWidth(),Math.round(END*pps))+"px";
  content.classList.toggle("crisp",pps/fps>=3);
  if(anchorTime!==undefined)scroller.scrollLeft=anchorTime*pps-anchorX;
  rendered=null;render();place();}

// Only the part of the tracks around the view is drawn, so that a long
// recording costs no more than a short one at the same zoom.
function render(){
  var w=viewWidth(),x0=Math.max(0,scroller.scrollLeft-w),x1=Math.min(END*pps,scroller.scrollLeft+2*w);
  if(rendered&&rendered.pps===pps&&x0>=rendered.x0&&x1<=rendered.x1)return;
  x0=Math.max(0,Math.floor(scroller.scrollLeft-1.5*w));x1=Math.min(Math.ceil(END*pps),Math.ceil(scroller.scrollLeft+2.5*w));
  rendered={pps:pps,x0:x0,x1:x1};
  drawAxis(x0,x1);drawVolume(x0,x1);drawCues(x0,x1);drawTiles();}

function svgAt(id,x0,x1,body){
  var svg=$(id);svg.setAttribute("width",x1-x0);svg.style.left=x0+"px";
  svg.setAttribute("viewBox","0 0 "+(x1-x0)+" "+svg.parentNode.clientHeight);svg.innerHTML=body;}

function timeLabel(s,step){
  var r=Math.round(s*1000)/1000;
  if(step<1)return r.toFixed(step<0.1?2:1)+" s";
  if(r<60)return r+" s";
  var h=Math.floor(r/3600),m=Math.floor(r/60)%60,sec=Math.round(r%60);
  var two=function(n){return(n<10?"0":"")+n;};
  return h?h+":"+two(m)+":"+two(sec):m+":"+two(sec);}

function drawAxis(x0,x1){
  var steps=[0.05,0.1,0.2,0.5,1,2,5,10,15,30,60,120,300,600,900,1800,3600],step=steps[steps.length-1];
  for(var k=0;k<steps.length;k++)if(steps[k]*pps>=80){step=steps[k];break;}
  var minor=step/5,h=$("lane-axis").clientHeight,out="";
  for(var t=Math.floor(x0/pps/minor)*minor;t*pps<=x1;t+=minor){
    var q=Math.round(t/minor),x=(q*minor*pps-x0).toFixed(1),major=q%5===0;
    out+='<line x1="'+x+'" x2="'+x+'" y1="'+(major?h-10:h-5)+'" y2="'+h+'" stroke="'+(major?"#444":"#aaa")+'"/>';
    if(major)out+='<text x="'+x+'" y="'+(h-13)+'" font-size="11" text-anchor="'+(q===0?"start":q*minor>=END-30/pps?"end":"middle")+'" fill="#333">'+
      timeLabel(q*minor,step)+"</text>";}
  svgAt("axis",x0,x1,out);}

// The volume as min and max over each pixel column when a column holds
// several frames, else as a line through the frames.
function drawVolume(x0,x1){
  var h=$("lane-volume").clientHeight-4,base=h+2,top=[],band="";
  var perPx=fps/pps;
  if(perPx>1){
    for(var x=x0;x<x1;x++){
      var a=Math.max(0,Math.round((x/pps)*fps)),b=Math.min(frames,Math.round(((x+1)/pps)*fps));
      if(a>=b)continue;
      var lo=1,hi=0;for(var i=a;i<b;i++){var v=volumeAt(i);if(v<lo)lo=v;if(v>hi)hi=v;}
      var X=x-x0+0.5;top.push(X.toFixed(1)+","+(base-hi*h).toFixed(1));
      band+="M"+X.toFixed(1)+" "+(base-hi*h).toFixed(1)+"V"+(base-lo*h).toFixed(1);}
  }else{
    var f0=Math.max(0,Math.floor(x0/pps*fps)-1),f1=Math.min(frames,Math.ceil(x1/pps*fps)+1);
    for(var j=f0;j<f1;j++)top.push((j/fps*pps-x0).toFixed(1)+","+(base-volumeAt(j)*h).toFixed(1));}
  var out="";
  if(top.length){
    var first=top[0].split(",")[0],last=top[top.length-1].split(",")[0];
    out='<path d="M'+first+" "+base+"L"+top.join("L")+"L"+last+" "+base+'Z" fill="#9fb4d9"/>'+
        '<path d="M'+top.join("L")+'" fill="none" stroke="#3a5a98" stroke-width="1"/>';
    if(band)out+='<path d="'+band+'" stroke="#3a5a98" stroke-width="1"/>';}
  svgAt("volume",x0,x1,out);}

// At most about one cue a pixel column: zoomed far out, a cue that would
// end in the column the last one drawn ended in is left out.
function drawCues(x0,x1){
  var h=$("lane-cues").clientHeight,out="",drawnTo=-1;
  for(var c=firstCueEndingAfter(x0/pps);c<D.cueStart.length&&D.cueStart[c]*pps<x1;c++){
    var a=D.cueStart[c]*pps-x0,w=(D.cueEnd[c]-D.cueStart[c])*pps,l=D.cueLabel[c];
    if(Math.floor(a+w)<=drawnTo)continue;
    drawnTo=Math.floor(a+w);
    out+='<rect x="'+a.toFixed(1)+'" y="0" width="'+Math.max(0.5,w).toFixed(1)+'" height="'+h+'" fill="'+D.cueColors[l]+'"/>';
    var name=D.cueNames[l];
    if(w>=name.length*7.5+6)
      out+='<text x="'+(a+w/2).toFixed(1)+'" y="'+(h/2+4)+'" font-size="12" text-anchor="middle" fill="'+D.cueInk[l]+'">'+
           escapeText(name)+"</text>";}
  out+='<rect id="cuemark" x="0" y="1" width="0" height="'+(h-2)+'" fill="none" stroke="#000" stroke-width="2" visibility="hidden"/>';
  svgAt("cues",x0,x1,out);markCue();}

function escapeText(s){return s.replace(/&/g,"&amp;").replace(/</g,"&lt;").replace(/>/g,"&gt;");}

// Pictures are decoded only for the tiles near the view, and not at all
// when the view holds so many that they would be a few pixels wide each.
var MAX_VISIBLE_TILES=40;
function drawTiles(){
  var tileSec=TILE/fps,w=viewWidth(),t0=scroller.scrollLeft/pps,t1=(scroller.scrollLeft+w)/pps;
  var far=(t1-t0)/tileSec>MAX_VISIBLE_TILES;
  var k0=Math.floor((t0-(t1-t0))/tileSec)-1,k1=Math.ceil((t1+(t1-t0))/tileSec)+1;
  var lanes=document.querySelectorAll(".tiles");
  for(var n=0;n<lanes.length;n++){
    var lane=lanes[n],note=lane.querySelector(".note");
    lane.classList.toggle("far",far);
    note.style.left=scroller.scrollLeft+"px";note.style.width=w+"px";
    var tiles=lane.getElementsByClassName("tile");
    for(var k=0;k<tiles.length;k++){
      var tile=tiles[k],want=!far&&k>=k0&&k<=k1,img=tile.firstChild;
      if(want&&!img){img=document.createElement("img");img.alt="";img.decoding="async";img.draggable=false;
        img.src=tile.getAttribute("data-src");tile.appendChild(img);}
      else if(!want&&img)tile.removeChild(img);}}}

// The current position: playhead, mouth, label and cue.
var shownLabel=null;
function place(){
  var x=cur*pps;
  playhead.style.transform="translateX("+x.toFixed(1)+"px)";
  var f=frameAt(cur),l=labelAt(f);
  if(l!==shownLabel){
    shownLabel=l;
    var mouth=l<0?"":D.mouths[l],name=l<0?D.rest:D.names[l];
    var groups=document.querySelectorAll("#mouth [data-mouth]");
    for(var g=0;g<groups.length;g++)groups[g].style.display=groups[g].getAttribute("data-mouth")===mouth?"":"none";
    $("mouth").setAttribute("data-shown",mouth);
    var ml=$("mouthlabel");ml.textContent=name;ml.style.borderBottomColor=l<0?D.restColor:D.colors[l];}
  $("time").textContent=cur.toFixed(3)+" s";
  $("frame").textContent=f+" / "+frames;
  markCue();}

var markedCue=-2;
function markCue(){
  var c=cueAt(cur),el=$("cue"),mark=$("cuemark");
  if(c!==markedCue){markedCue=c;el.textContent=c<0?"\u2013":D.cueNames[D.cueLabel[c]]+"  ("+D.cueStart[c].toFixed(3)+"\u2013"+D.cueEnd[c].toFixed(3)+" s)";
    el.setAttribute("data-label",c<0?"":D.cueNames[D.cueLabel[c]]);}
  if(!mark)return;
  if(c<0||!rendered){mark.setAttribute("visibility","hidden");return;}
  mark.setAttribute("x",(D.cueStart[c]*pps-rendered.x0+1).toFixed(1));
  mark.setAttribute("width",Math.max(0,(D.cueEnd[c]-D.cueStart[c])*pps-2).toFixed(1));
  mark.setAttribute("visibility","visible");}

function reveal(){
  var x=cur*pps,w=viewWidth(),left=scroller.scrollLeft;
  if(x<left||x>left+w-24){scroller.scrollLeft=Math.max(0,x-w*0.25);render();}}

function seek(t){
  cur=Math.max(0,Math.min(END,Number(t)||0));
  if(audio){try{audio.currentTime=cur;}catch(e){}}
  place();reveal();}

var playing=false;
function tick(){
  if(!playing)return;
  cur=audio.currentTime;place();if(follow)reveal();
  requestAnimationFrame(tick);}
if(audio){
  audio.addEventListener("play",function(){playing=true;requestAnimationFrame(tick);});
  audio.addEventListener("pause",function(){playing=false;cur=audio.currentTime;place();});
  audio.addEventListener("ended",function(){playing=false;});
  audio.addEventListener("seeked",function(){if(!playing){cur=audio.currentTime;place();}});
  audio.addEventListener("timeupdate",function(){if(!playing){cur=audio.currentTime;place();}});
  audio.addEventListener("error",function(){$("audioerror").hidden=false;});}

content.addEventListener("click",function(e){
  var r=content.getBoundingClientRect();seek((e.clientX-r.left)/pps);});
scroller.addEventListener("scroll",function(){requestAnimationFrame(render);},{passive:true});
scroller.addEventListener("wheel",function(e){
  if(!e.ctrlKey)return;e.preventDefault();
  var r=scroller.getBoundingClientRect(),ax=e.clientX-r.left;
  setZoom(pps*(e.deltaY<0?1.25:0.8),(scroller.scrollLeft+ax)/pps,ax);},{passive:false});
function zoomBy(f){var w=viewWidth(),ax=Math.max(0,Math.min(w,cur*pps-scroller.scrollLeft));setZoom(pps*f,cur,ax);}
$("zoomin").addEventListener("click",function(){zoomBy(1.5);});
$("zoomout").addEventListener("click",function(){zoomBy(1/1.5);});
$("zoomfit").addEventListener("click",function(){setZoom(0,0,0);});
$("follow").addEventListener("change",function(e){follow=e.target.checked;});
document.addEventListener("keydown",function(e){
  if(!audio||e.target!==document.body)return;
  if(e.key===" "){e.preventDefault();if(audio.paused)audio.play();else audio.pause();}
  else if(e.key==="+"||e.key==="=")zoomBy(1.5);
  else if(e.key==="-")zoomBy(1/1.5);});
window.addEventListener("resize",function(){setZoom(pps);});

// Opens on whole seconds of a minute at most across the view, or the whole
// recording when it is shorter.
limits();
setZoom(Math.max(fitPps,viewWidth()/Math.min(END,60)));
place();

function state(){
  return{time:cur,frame:frameAt(cur),label:$("mouthlabel").textContent,mouth:$("mouth").getAttribute("data-shown"),
    cue:$("cue").getAttribute("data-label"),playhead:parseFloat(playhead.style.transform.slice(11))||0,zoom:pps};}
window.orovoxReport={seek:seek,state:state,zoom:function(p){setZoom(p);return pps;}};
document.documentElement.setAttribute("data-state",window.orovoxErrors.length?"error":"ready");

// #selfcheck=T1,T2,...: the state at each time, then, once the page has
// loaded (the tiles' images hold the load event back), the pictures around
// the last one drawn, written into #selfcheck for a headless browser.
var m=/selfcheck=([^&]*)/.exec(location.hash);
if(m){
  var results=m[1].split(",").map(function(t){seek(parseFloat(t));return state();});
  var finish=function(){
    var pics=document.querySelectorAll(".tile img"),drawn=0,canvas=document.createElement("canvas").getContext("2d");
    for(var i=0;i<pics.length;i++){
      try{if(pics[i].complete&&pics[i].naturalWidth>0){canvas.drawImage(pics[i],0,0);drawn++;}}catch(e){}}
    $("selfcheck").textContent=JSON.stringify({states:results,tiles:pics.length,decoded:drawn,
      loadedMs:Math.round(performance.now()),errors:window.orovoxErrors});
    document.documentElement.setAttribute("data-selfcheck","done");};
  if(document.readyState==="complete")finish();else window.addEventListener("load",finish);}
})();
)JS";

// One simple mouth a vowel, and closed lips for rest.
const char* const kMouths = R"SVG(<svg id="mouth" viewBox="0 0 240 144" role="img" aria-label="mouth shape" data-shown="">
<g data-mouth=""><path d="M40 72 Q120 58 200 72 Q120 92 40 72Z" fill="#c2575e"/><path d="M44 72 Q120 70 196 72" stroke="#5a1a20" stroke-width="3" fill="none"/></g>
<g data-mouth="A" style="display:none"><ellipse cx="120" cy="72" rx="72" ry="50" fill="#c2575e"/><ellipse cx="120" cy="72" rx="60" ry="39" fill="#3b0d12"/><rect x="78" y="33" width="84" height="12" rx="4" fill="#fff"/><ellipse cx="120" cy="101" rx="36" ry="11" fill="#d9777f"/></g>
<g data-mouth="I" style="display:none"><ellipse cx="120" cy="72" rx="88" ry="22" fill="#c2575e"/><ellipse cx="120" cy="72" rx="76" ry="11" fill="#3b0d12"/><rect x="58" y="62" width="124" height="8" rx="3" fill="#fff"/><rect x="64" y="74" width="112" height="7" rx="3" fill="#fff"/></g>
<g data-mouth="U" style="display:none"><ellipse cx="120" cy="72" rx="32" ry="28" fill="#c2575e"/><ellipse cx="120" cy="72" rx="14" ry="12" fill="#3b0d12"/></g>
<g data-mouth="E" style="display:none"><ellipse cx="120" cy="72" rx="80" ry="32" fill="#c2575e"/><ellipse cx="120" cy="72" rx="68" ry="21" fill="#3b0d12"/><rect x="66" y="52" width="108" height="10" rx="3" fill="#fff"/><ellipse cx="120" cy="86" rx="34" ry="6" fill="#d9777f"/></g>
<g data-mouth="O" style="display:none"><ellipse cx="120" cy="72" rx="46" ry="52" fill="#c2575e"/><ellipse cx="120" cy="72" rx="31" ry="37" fill="#3b0d12"/><ellipse cx="120" cy="94" rx="18" ry="8" fill="#d9777f"/></g>
</svg>)SVG";

// Black or white, whichever reads better on `c`.
std::string InkFor(const ColorEntry& c) {
  // Relative luminance with the Rec. 709 weights over clamped channels, without gamma correction;
  // above 0.55 dark ink is chosen. Yellow (1, 1, 0) gives about 0.93 and "#111", pure blue about
  // 0.07 and "#fff".
  const double luma = 0.2126 * std::clamp(c.r, 0.0f, 1.0f) + 0.7152 * std::clamp(c.g, 0.0f, 1.0f) +
                      0.0722 * std::clamp(c.b, 0.0f, 1.0f);
  return luma > 0.55 ? "#111" : "#fff";
}

// Rest's colour in the legend, the shares table and the mouth label's underline, and in the cue
// track when rest is not itself one of the labels.
constexpr ColorEntry kRestColor{0.80f, 0.82f, 0.85f, 1.0f};
// Colour for cue labels that are neither a label nor rest.
constexpr ColorEntry kOtherColor{0.55f, 0.57f, 0.60f, 1.0f};

// Percent(0.25) gives "25%"; up to six places are kept because tile positions are fractions of the
// whole content width.
std::string Percent(double x) { return Decimal(x * 100.0, 6) + "%"; }

}  // namespace

// Input is checked and the first tiles painted before anything is written. The rest streams out in
// document order, with each later tile painted and encoded only when its turn comes. The call
// throws at the end if the stream has failed.
void WriteReport(const ReportInput& in, std::ostream& out) {
  Check(in);
  const double fps = in.fps;
  const int64_t frames = in.frames;
  // With 100 frames at 25 fps and a duration of 3.9 s, end is max(3.9, 3.98, lastCue, 0.04) = 3.98
  // s when lastCue is smaller. The 1/fps term keeps end above 0 for a single frame with no
  // duration or cues.
  const double lastCue = in.cues.empty() ? 0.0 : in.cues.back().end;
  // Frame i is drawn over [i - 1/2, i + 1/2) / fps; the page runs to the
  // last frame's edge or the recording's end, whichever is later.
  const double end = std::max({in.duration, (static_cast<double>(frames) - 0.5) / fps, lastCue, 1.0 / fps});
  // Frames per picture tile, at least one. A tileSeconds of 2 at 25 fps gives 50, and 100 frames
  // then make (100 + 49) / 50 = 2 tiles; the last tile may be shorter.
  const int64_t tileFrames = std::max<int64_t>(1, std::llround(in.tileSeconds * fps));
  const int64_t tiles = (frames + tileFrames - 1) / tileFrames;

  // The cue track's names: the labels, rest, then any other the cues hold.
  std::vector<std::string> cueNames = in.labels;
  std::vector<ColorEntry> cueColors = in.colors;
  // Rest joins the cue names only when no label already has its text; otherwise rest shares that
  // label's entry and colour.
  const bool restIsLabel = std::find(in.labels.begin(), in.labels.end(), in.rest) != in.labels.end();
  if (!restIsLabel) cueNames.push_back(in.rest), cueColors.push_back(kRestColor);
  std::vector<size_t> cueLabel;
  cueLabel.reserve(in.cues.size());
  // Cue labels not yet known are appended once, in first-seen order, with kOtherColor. Each cue
  // then stores the index of its name, searched again after any append. A cue whose label matches
  // a label's text gets that label's colour.
  for (const Cue& c : in.cues) {
    const auto it = std::find(cueNames.begin(), cueNames.end(), c.label);
    if (it == cueNames.end()) cueNames.push_back(c.label), cueColors.push_back(kOtherColor);
    cueLabel.push_back(static_cast<size_t>(std::find(cueNames.begin(), cueNames.end(), c.label) - cueNames.begin()));
  }

  // One count per label, plus rest at index labels.size(); Check's range check on frame labels
  // keeps every index in bounds.
  std::vector<int64_t> counts(in.labels.size() + 1, 0);  // rest last
  for (int32_t l : in.label) ++counts[l < 0 ? in.labels.size() : static_cast<size_t>(l)];
  // Check guaranteed at least one frame and one volume per frame, so the range is not empty and
  // dereferencing is defined.
  const float peak = *std::max_element(in.volume.begin(), in.volume.end());

  // The lanes' heights are the first tiles': painted, and refused when
  // empty, before the first byte is written.
  struct Lane {
    const char* id;
    const char* name;
    // Points at a painter held in `in`. It is called with a first frame and a frame count and
    // returns that tile's picture.
    const std::function<Picture(int64_t, int64_t)>* paint;
  };
  std::vector<Lane> lanes;
  // A lane exists only for a painter that is set, and the bars lane's name depends on whether a
  // mapping was given.
  if (in.bars) lanes.push_back({"bars", in.mapping.empty() ? "phonemes" : "phoneme weights", &in.bars});
  if (in.heatmap) lanes.push_back({"heat", "MFCC", &in.heatmap});
  std::vector<Picture> first;
  for (const Lane& lane : lanes) {
    // The first tile is painted now, to take its height and to check it before writing; it stays
    // in `first` and is encoded later rather than painted twice.
    first.push_back((*lane.paint)(0, std::min(tileFrames, frames)));
    const Picture& p = first.back();
    if (p.width < 1 || p.height < 1 || p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height))
      throw Error(std::string("report: the ") + lane.name + " picture of the first tile is " + std::to_string(p.width) +
                  " x " + std::to_string(p.height) + " with " + std::to_string(p.pixels.size()) +
                  " pixels; paint a non-empty picture");
  }

  // The error hook is placed inline in the head, so its listeners are in place before the body and
  // the main script run. data-state starts as "loading", and the script sets it to "ready" or
  // "error".
  out << "<!DOCTYPE html>\n<html lang=\"en\" data-state=\"loading\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
      << "<meta name=\"generator\" content=\"orovox analyze --report\">\n"
      << "<title>" << Html(in.file) << " \xE2\x80\x93 orovox report</title>\n"
      << "<style>" << kStyle << "</style>\n<script>" << kErrorHook << "</script>\n</head>\n<body>\n";
  out << "<h1>" << Html(in.file) << " <small>" << Duration(in.duration) << "</small></h1>\n";

  // The player and the mouth.
  out << "<div id=\"top\">\n<div id=\"player\">\n";
  // An audioLink is used first, as a percent-encoded relative URL. Otherwise audioBytes are
  // embedded as a data URL streamed in base64. With neither, there is no audio element and the
  // script's audio-only handlers and keys stay inactive.
  if (!in.audioLink.empty()) {
    out << "<audio id=\"audio\" controls preload=\"auto\" src=\"" << Html(UrlPath(in.audioLink)) << "\"></audio>\n"
        << "<div id=\"audioerror\" hidden>The recording " << Html(in.audioLink)
        << " did not load: keep it beside this page under that name.</div>\n";
  } else if (!in.audioBytes.empty()) {
    out << "<audio id=\"audio\" controls preload=\"auto\" src=\"data:" << Html(in.audioMime) << ";base64,";
    WriteBase64(out, in.audioBytes);
    out << "\"></audio>\n<div id=\"audioerror\" hidden>This browser cannot play " << Html(in.audioMime)
        << "; the tracks still seek.</div>\n";
  } else {
    out << "<div id=\"noaudio\">No recording in this report; click the tracks to move through it.</div>\n";
  }
  // The time, frame and cue fields are filled by the script's place() and markCue(); data-label on
  // the cue holds the bare cue name that state() reports.
  out << "<div id=\"now\"><span>time <b id=\"time\">0 s</b></span><span>frame <b id=\"frame\"></b></span>"
      << "<span>cue <b id=\"cue\" data-label=\"\"></b></span></div>\n";
  // The summary.
  out << "<table id=\"summary\">\n<tr><th>file</th><td>" << Html(in.file) << "</td></tr>\n"
      << "<tr><th>duration</th><td>" << Duration(in.duration) << "</td></tr>\n"
      << "<tr><th>rate</th><td>" << Decimal(in.rate / 1000.0, 3) << " kHz</td></tr>\n"
      << "<tr><th>frames</th><td>" << frames << " at " << Decimal(fps, 3) << " fps</td></tr>\n";
  if (!in.mapping.empty()) out << "<tr><th>mapping</th><td>" << Html(in.mapping) << "</td></tr>\n";
  // Extra summary rows appear in the order in.summary yields them, with each name and value
  // escaped.
  for (const auto& [name, value] : in.summary)
    out << "<tr><th>" << Html(name) << "</th><td>" << Html(value) << "</td></tr>\n";
  // The mouth picture and its label start blank until place() shows the shape and name of the
  // first frame.
  out << "</table>\n</div>\n<div id=\"mouthbox\">" << kMouths << "<div id=\"mouthlabel\"></div></div>\n</div>\n";

  // The tracks: names on the left, lanes that scroll and zoom on the right.
  out << "<div id=\"toolbar\"><button id=\"zoomout\" title=\"Zoom out (-)\">\xE2\x88\x92</button>"
      << "<button id=\"zoomin\" title=\"Zoom in (+)\">+</button><button id=\"zoomfit\">Whole recording</button>"
      << "<label><input type=\"checkbox\" id=\"follow\" checked> follow playback</label>"
      << "<span class=\"hint\">Click the tracks to seek; Ctrl+wheel zooms, Shift+wheel scrolls; Space plays.</span>"
      << "</div>\n";

  // Fixed heights for the three drawn lanes. The script reads each lane's clientHeight when it
  // draws, and the names column uses the same numbers so its rows line up with the lanes.
  const int axisHeight = 26, volumeHeight = 64, cueHeight = 30;
  out << "<div id=\"tracks\">\n<div id=\"names\"><div style=\"height:" << axisHeight << "px\">seconds</div>"
      << "<div style=\"height:" << volumeHeight << "px\">volume</div><div style=\"height:" << cueHeight
      << "px\">cues</div>";
  // A picture lane's name row and the lane take the height of the first tile's picture; the CSS
  // stretches every tile image to fill its lane.
  for (size_t l = 0; l < lanes.size(); ++l)
    out << "<div id=\"name-" << lanes[l].id << "\" style=\"height:" << first[l].height << "px\">" << lanes[l].name
        << "</div>";
  out << "</div>\n<div id=\"scroller\"><div id=\"content\">\n"
      << "<div class=\"lane\" id=\"lane-axis\" style=\"height:" << axisHeight << "px\"><svg id=\"axis\"></svg></div>\n"
      << "<div class=\"lane\" id=\"lane-volume\" style=\"height:" << volumeHeight
      << "px\"><svg id=\"volume\"></svg></div>\n"
      << "<div class=\"lane\" id=\"lane-cues\" style=\"height:" << cueHeight << "px\"><svg id=\"cues\"></svg></div>\n";
  for (size_t l = 0; l < lanes.size(); ++l) {
    out << "<div class=\"lane tiles\" id=\"lane-" << lanes[l].id << "\" style=\"height:" << first[l].height
        << "px\">";
    // Each tile is painted, encoded and written before the next one is painted, so only one tile's
    // PNG is held at a time, besides the first pictures still waiting.
    for (int64_t k = 0; k < tiles; ++k) {
      const int64_t from = k * tileFrames, count = std::min(tileFrames, frames - from);
      const std::string png = EncodePng(k == 0 ? first[l] : (*lanes[l].paint)(from, count));
      // The first picture is dropped once it is encoded, freeing its pixels for the rest of the
      // lane.
      if (k == 0) first[l] = Picture{};
      // Positions are fractions of end, so the tiles scale with the content width at any zoom, and
      // the half-frame shift matches the frame spans described above. At 25 fps with end 3.98, the
      // tile from frame 50 with 50 frames starts at 49.5 / 25 / 3.98, about 49.75%, and is about
      // 50.25% wide.
      out << "\n<div class=\"tile\" style=\"left:" << Percent((from - 0.5) / fps / end)
          << ";width:" << Percent(count / fps / end) << "\" title=\"" << Decimal(from / fps, 2) << "\xE2\x80\x93"
          << Decimal((from + count) / fps, 2) << " s\" data-src=\"data:image/png;base64,";
      WriteBase64(out, png);
      out << "\"></div>";
    }
    // The note shows in place of the pictures when the script marks the lane "far", meaning the
    // view would hold more than about 40 tiles.
    out << "\n<div class=\"note\">zoom in to see the pictures</div></div>\n";
  }
  // The playhead sits inside the scrolling content and is moved by a CSS transform from place().
  out << "<div id=\"playhead\"></div>\n</div></div>\n</div>\n";

  // The legend and the shares.
  out << "<div id=\"legend\">";
  if (!in.mapping.empty()) out << "<span class=\"key\"><b>mapping " << Html(in.mapping) << "</b></span>";
  // The legend lists every cue-track name: the labels, then rest when it is separate, then the
  // other cue labels.
  for (size_t l = 0; l < cueNames.size(); ++l)
    out << "<span class=\"key\"><span class=\"sw\" style=\"background:" << Css(cueColors[l]) << "\"></span>"
        << Html(cueNames[l]) << "</span>";
  out << "</div>\n<div id=\"bottom\">\n<div><h2>Share of the frames</h2>\n<table id=\"shares\">\n";
  // One row per label, then rest, each as a share of all frames: 25 of 100 frames shows 25% and a
  // bar 50 px long, since every frame would be 200 px.
  for (size_t l = 0; l <= in.labels.size(); ++l) {
    const bool rest = l == in.labels.size();
    const double share = static_cast<double>(counts[l]) / static_cast<double>(frames);
    out << "<tr><td><span class=\"sw\" style=\"background:" << Css(rest ? kRestColor : in.colors[l]) << "\"></span> "
        << Html(rest ? in.rest : in.labels[l]) << "</td><td class=\"num\">" << counts[l] << "</td><td class=\"num\">"
        << Decimal(share * 100.0, 1) << "%</td><td><span class=\"share\" style=\"width:"
        << Decimal(share * 200.0, 1) << "px;background:" << Css(rest ? kRestColor : in.colors[l])
        << "\"></span></td></tr>\n";
  }
  // The errors box is filled by the error hook's fail(); selfcheck is hidden by the CSS and
  // written only when the page is opened with a #selfcheck hash.
  out << "</table></div>\n</div>\n<div id=\"errors\" hidden></div>\n<pre id=\"selfcheck\"></pre>\n";

  // The data the script draws from: per-frame codes and the cues.
  const int labelWidth = in.labels.size() + 1 <= 64 ? 1 : 2;
  // The block's type keeps browsers from running it, and Json's escaping keeps any label from
  // closing the element early. labelWidth is 1 when labels plus rest fit in 64 codes, else 2, and
  // tells labelAt how to read the codes.
  out << "<script id=\"orovox-data\" type=\"application/json\">{\"fps\":" << Decimal(fps, 9)
      << ",\"frames\":" << frames << ",\"end\":" << Decimal(end, 6) << ",\"tileFrames\":" << tileFrames
      << ",\"rest\":" << Json(in.rest) << ",\"restColor\":\"" << Css(kRestColor) << "\",\"names\":[";
  // names, colors and mouths are parallel arrays indexed by label, read by place() as D.names[l],
  // D.colors[l] and D.mouths[l].
  for (size_t l = 0; l < in.labels.size(); ++l) out << (l ? "," : "") << Json(in.labels[l]);
  out << "],\"colors\":[";
  for (size_t l = 0; l < in.colors.size(); ++l) out << (l ? "," : "") << '"' << Css(in.colors[l]) << '"';
  out << "],\"mouths\":[";
  for (size_t l = 0; l < in.mouths.size(); ++l) out << (l ? "," : "") << Json(in.mouths[l]);
  out << "],\"labelWidth\":" << labelWidth << ",\"labels\":\"" << LabelCodes(in, labelWidth)
      << "\",\"volume\":\"" << VolumeCodes(in, peak) << "\",\"cueNames\":[";
  // cueNames, cueColors and cueInk are indexed by the values in cueLabel; cueInk gives black or
  // white text for each cue colour.
  for (size_t l = 0; l < cueNames.size(); ++l) out << (l ? "," : "") << Json(cueNames[l]);
  out << "],\"cueColors\":[";
  for (size_t l = 0; l < cueColors.size(); ++l) out << (l ? "," : "") << '"' << Css(cueColors[l]) << '"';
  out << "],\"cueInk\":[";
  for (size_t l = 0; l < cueColors.size(); ++l) out << (l ? "," : "") << '"' << InkFor(cueColors[l]) << '"';
  out << "],\"cueStart\":[";
  // Cue times are written as seconds with up to six places, in the cue order that the script's
  // searches rely on.
  for (size_t c = 0; c < in.cues.size(); ++c) out << (c ? "," : "") << Decimal(in.cues[c].start, 6);
  out << "],\"cueEnd\":[";
  for (size_t c = 0; c < in.cues.size(); ++c) out << (c ? "," : "") << Decimal(in.cues[c].end, 6);
  out << "],\"cueLabel\":[";
  for (size_t c = 0; c < cueLabel.size(); ++c) out << (c ? "," : "") << cueLabel[c];
  // The script comes after every element it looks up by id, so they exist when it runs without
  // waiting for any event.
  out << "]}</script>\n<script>" << kScript << "</script>\n</body>\n</html>\n";
  // Stream state is checked once at the end: a failed write sets the state and later writes do not
  // clear it.
  if (!out) throw Error("report: writing the page failed");
}

}  // namespace Orovox::Tool
