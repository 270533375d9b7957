#pragma once

namespace whorls {

// What a terminal answered to one of the backend's queries, as TerminalKeyDecoder found it
// among the keys. Fields a kind does not use are false or 0.
struct TerminalReply {
  enum class Kind {
    PrimaryAttributes,  // CSI ? Pp ; Ps ; ... c: sixel is whether an attribute is 4
    KittyGraphics,      // APC G i=kKittyQueryId ; message ST: ok is whether the message is "OK"
    SixelGeometry,      // CSI ? 2 ; Ps ; Pw ; Ph S: ok is Ps == 0, the largest sixel image
    CellSize            // CSI 6 ; height ; width t: one character cell, in pixels
  };

  // The id the graphics query must carry: only the reply with it is the backend's.
  static constexpr int kKittyQueryId = 31;

  Kind kind = Kind::PrimaryAttributes;
  bool ok = false;
  bool sixel = false;
  int width = 0;
  int height = 0;

  friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

}  // namespace whorls
