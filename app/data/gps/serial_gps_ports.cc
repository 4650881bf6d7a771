/*
 * Lists serial ports and opens one for reading through libserialport, and makes readable labels
 * from the text USB devices give about themselves. list copies what the library reports into
 * HvSerialPortChoice records, whose label() later cleans and joins maker and product. open sets
 * the line up step by step and hands the port to a LibSerialSession. Failures come back as a
 * result with no value and an error text.
 */
#include "app/data/gps/serial_gps_ports.h"

#include <libserialport.h>

#include <cstring>

#include "app/data/gps/serial_gps_session.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Looks at the text that stops at `end`, not at the end of s, so the caller can test what stands
// before a position.
bool endsWith(std::string_view s, std::size_t end, std::string_view suffix) {
  return end >= suffix.size() && s.substr(end - suffix.size(), suffix.size()) == suffix;
}

// Null and empty text both become none, so label() has one case to fall back from.
std::optional<std::string> nonEmpty(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

}  // namespace

std::string serialLabelClean(std::string_view text) {
  // Removes each "[space][- or –][space][http(s)://]www.<non-space>" run, leftmost first.
  std::string kept;
  // Marks the start of the text not yet copied. The backward steps over spaces and dashes stop
  // there, so one removal cannot reach into the one before.
  std::size_t from = 0;
  std::size_t search = 0;
  while (true) {
    const std::size_t www = text.find("www.", search);
    if (www == std::string_view::npos) break;
    std::size_t start = www;
    if (endsWith(text, start, "https://")) {
      start -= 8;
    } else if (endsWith(text, start, "http://")) {
      start -= 7;
    }
    while (start > from && isSpace(text[start - 1])) --start;
    if (start > from && text[start - 1] == '-') {
      --start;
    } else if (start >= from + 3 && endsWith(text, start, "\xE2\x80\x93")) {  // en dash
      start -= 3;
    }
    while (start > from && isSpace(text[start - 1])) --start;
    std::size_t end = www + 4;
    while (end < text.size() && !isSpace(text[end])) ++end;
    kept.append(text.substr(from, start - from));
    from = search = end;
  }
  kept.append(text.substr(from));

  std::string out;
  // A space is written only when another character follows, so runs shrink to one and both ends
  // come out trimmed.
  bool space = false;
  for (char c : kept) {
    if (isSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Compares only the maker's first word, up to a space or comma, ignoring ASCII case: "Foobar, Ltd"
// is found in "FOOBAR GPS 7". A word under three characters could match by chance, so it counts as
// not named.
bool serialLabelSaysWho(std::string_view product, std::string_view manufacturer) {
  std::size_t end = 0;
  while (end < manufacturer.size() && !isSpace(manufacturer[end]) && manufacturer[end] != ',') ++end;
  const std::string word = lowered(manufacturer.substr(0, end));
  if (word.size() < 3) return false;
  return lowered(product).find(word) != std::string::npos;
}

std::string HvSerialPortChoice::label() const {
  std::optional<std::string> maker, thing;
  if (manufacturer) {
    // Text that held nothing but a web address is empty after cleaning and counts as missing.
    if (auto m = serialLabelClean(*manufacturer); !m.empty()) maker = std::move(m);
  }
  if (product) {
    if (auto p = serialLabelClean(*product); !p.empty()) thing = std::move(p);
  }
  if (thing) {
    // "Foobar Ltd" and "GPS 7" give "Foobar Ltd GPS 7", while a product that already names its
    // maker stands alone.
    if (maker && !serialLabelSaysWho(*thing, *maker)) return *maker + " " + *thing;
    return *thing;
  }
  if (maker) return *maker;
  if (!description.empty() && description != name) return description;
  return name;
}

HvSerialResult<std::vector<HvSerialPortChoice>> HvLibSerialPorts::list() {
  sp_port** ports = nullptr;
  if (const int r = sp_list_ports(&ports); r < 0) return {std::nullopt, serialErrorText(r)};
  std::vector<HvSerialPortChoice> out;
  for (sp_port** it = ports; it && *it; ++it) {
    const std::string listed = sp_get_port_name(*it);
    sp_port* port = nullptr;
    // This handle is separate from the one in the list, so it is freed in each round, and the list
    // once at the end.
    if (const int r = sp_get_port_by_name(listed.c_str(), &port); r < 0) {
      tk::log::debug("Serial port {} would not describe itself: {}", listed, serialErrorText(r));
      // A port that cannot be queried is still offered under its name, as not USB.
      out.push_back({listed, listed, std::nullopt, std::nullopt, false});
      continue;
    }
    HvSerialPortChoice c;
    // The library's strings belong to the port, so they are copied before sp_free_port.
    c.name = sp_get_port_name(port);
    const char* description = sp_get_port_description(port);
    c.description = description ? description : "";
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
      c.manufacturer = nonEmpty(sp_get_port_usb_manufacturer(port));
      c.product = nonEmpty(sp_get_port_usb_product(port));
      int vid = 0, pid = 0;
      // USB transport alone is not enough; the vendor and product ids must be readable too.
      c.isUsb = sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK;
    }
    out.push_back(std::move(c));
    sp_free_port(port);
  }
  sp_free_port_list(ports);
  return {std::move(out), {}};
}

HvSerialResult<std::unique_ptr<HvSerialConnection>> HvLibSerialPorts::open(const std::string& name, int baud) {
  sp_port* port = nullptr;
  if (const int r = sp_get_port_by_name(name.c_str(), &port); r < 0) return {std::nullopt, serialErrorText(r)};
  bool opened = false;
  // Each way out after the port was found passes here, so the handle is freed, and closed first if
  // sp_open had succeeded.
  auto fail = [&](int code) -> HvSerialResult<std::unique_ptr<HvSerialConnection>> {
    std::string error = serialErrorText(code);  // before closing replaces errno
    if (opened) sp_close(port);
    sp_free_port(port);
    return {std::nullopt, std::move(error)};
  };
  if (const int r = sp_open(port, SP_MODE_READ); r < 0) return fail(r);
  opened = true;
  // One call each, in this order; the first that fails ends the attempt.
  using Step = int (*)(sp_port*, int);
  // Lambdas without captures give the calls one shared signature; only the baud rate step uses its
  // value. The line runs at 8 data bits, no parity and 1 stop bit, with CTS, DSR and XON/XOFF flow
  // control off.
  const std::pair<Step, int> steps[] = {
      {[](sp_port* p, int v) { return static_cast<int>(sp_set_baudrate(p, v)); }, baud},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_bits(p, 8)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_parity(p, SP_PARITY_NONE)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_stopbits(p, 1)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_rts(p, SP_RTS_ON)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_cts(p, SP_CTS_IGNORE)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_dtr(p, SP_DTR_ON)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_dsr(p, SP_DSR_IGNORE)); }, 0},
      {[](sp_port* p, int) { return static_cast<int>(sp_set_xon_xoff(p, SP_XONXOFF_DISABLED)); }, 0},
  };
  for (const auto& [step, value] : steps) {
    if (const int r = step(port, value); r < 0) return fail(r);
  }
  // From here on the port is the session's, and this function no longer closes or frees it.
  return {std::unique_ptr<HvSerialConnection>(new LibSerialSession(port)), {}};
}

}  // namespace hv
