"use strict";
// The page round whorls.wasm: the picture's size, full screen, what the page says when the
// program ends, and a read-only window.whorls status for tests and the curious.
(function () {
  var stage = document.getElementById("stage");
  var screen = document.getElementById("screen");
  var keysLine = document.getElementById("keys");
  var notice = document.getElementById("notice");
  var noticeText = document.getElementById("notice-text");
  var again = document.getElementById("again");
  var context = screen.getContext("2d");
  // The program puts page 0 here, 320 x 200, at most once per display refresh.
  var picture = document.createElement("canvas");
  picture.width = 320;
  picture.height = 200;

  var phase = "loading";
  var exitStatus = null;

  function draw() {
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, 0, screen.width, screen.height);
  }

  // The largest 4:3 rectangle that fits (each pixel of the page 6/5 as tall as wide), in whole
  // device pixels; the canvas behind it holds the page repeated a whole number of times each
  // way, at least that big.
  function layout() {
    var ratio = window.devicePixelRatio || 1;
    var full = document.fullscreenElement === stage;
    var width = stage.clientWidth;
    var height = stage.clientHeight - (full ? 0 : keysLine.offsetHeight);
    var w = Math.max(1, Math.floor(Math.min(width, (height * 4) / 3) * ratio));
    var h = Math.max(1, Math.floor((w * 3) / 4));
    var across = Math.ceil(w / 320);
    var down = Math.ceil(h / 200);
    if (screen.width !== 320 * across || screen.height !== 200 * down) {
      screen.width = 320 * across;
      screen.height = 200 * down;
    }
    screen.style.width = w / ratio + "px";
    screen.style.height = h / ratio + "px";
    draw();
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(function () {});
    }
    screen.focus();
  }

  function say(text, offerRestart) {
    noticeText.textContent = text;
    again.hidden = !offerRestart;
    notice.hidden = false;
    if (offerRestart) again.focus();
  }

  window.addEventListener("resize", layout);
  document.addEventListener("fullscreenchange", layout);
  document.getElementById("fullscreen").addEventListener("click", toggleFullScreen);
  again.addEventListener("click", function () {
    location.reload();
  });
  // A held Enter that ended the program must not start it again at once.
  again.addEventListener("keydown", function (e) {
    if (e.repeat) e.preventDefault();
  });

  var status = function () {
    return (window.Module.whorlsScreen && window.Module.whorlsScreen.status) || {};
  };
  window.whorls = Object.freeze({
    get phase() {
      if (phase === "drawing" && status().holds > 0) return "playback";
      return phase;
    },
    get ended() {
      return phase === "ended";
    },
    get exitStatus() {
      return exitStatus;
    },
    get frames() {
      return window.Module.whorlsScreen ? window.Module.whorlsScreen.frames : 0;
    },
    get polls() {
      return status().polls || 0;
    },
    get holds() {
      return status().holds || 0;
    },
    get holdMs() {
      return status().holdMs || 0;
    },
    get playbackStartPoll() {
      return status().playbackStartPoll || 0;
    },
    get drawingMs() {
      return status().drawingMs || 0;
    },
    get drawingHandBacks() {
      return status().drawingHandBacks || 0;
    },
    get drawingAwayMs() {
      return status().drawingAwayMs || 0;
    },
  });

  window.Module = {
    canvas: picture,
    onFrame: draw,
    toggleFullScreen: toggleFullScreen,
    preRun: [
      function () {
        phase = "drawing";
      },
    ],
    onWhorlsEnd: function (status) {
      phase = "ended";
      exitStatus = status;
      say(status === 0 ? "whorls has ended." : "whorls has stopped (status " + status + ").", true);
    },
    onAbort: function (what) {
      if (phase === "failed") return;
      phase = "failed";
      say("whorls could not run: " + what, true);
    },
  };

  if (location.protocol === "file:") {
    phase = "failed";
    say(
      "A page opened from a file cannot load WebAssembly: serve this folder " +
        "(scripts/web.sh does) and open its http:// address.",
      false
    );
  }
  layout();
  screen.focus();
})();
