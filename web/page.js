"use strict";
// The page round whorls.wasm: the picture at the screen's own pixels, the status and key line,
// the buttons for a finger, full screen, what the page says when the program ends, and a
// read-only window.whorls status for tests and the curious.
//
//   index.html?embed            for a frame in another page: no focus and no keys until the
//                               user clicks or taps into it, one line of controls
//   index.html?drawing=SECONDS  the drawing paced to last that long (1 to 600)
(function () {
  var query = new URLSearchParams(location.search);
  var embedded = query.has("embed");
  var stage = document.getElementById("stage");
  var view = document.getElementById("view");
  var screen = document.getElementById("screen");
  var speedLine = document.getElementById("speed");
  var keysLine = document.getElementById("keys");
  var message = document.getElementById("message");
  var notice = document.getElementById("notice");
  var noticeText = document.getElementById("notice-text");
  var again = document.getElementById("again");
  var startButton = document.getElementById("start");
  var playbackButtons = [document.getElementById("slower"), document.getElementById("faster")];
  var context = screen.getContext("2d");
  if (embedded) document.documentElement.classList.add("embed");

  var phase = "loading";
  var exitStatus = null;
  var endWanted = false;
  // What the program last said of its speed and keys.
  var shownStatus = {playback: false, frameMs: 0, speed: "", keys: ""};
  // Where the picture is, in device pixels of the window.
  var placed = {left: 0, top: 0, width: 0, height: 0, ratio: 1};
  // The place it was laid out in, in CSS pixels, and the ratio then.
  var laidOut = null;
  var kept = false;

  // The canvas holds one pixel per device pixel, and the page is scaled here, not by the
  // browser: each page pixel becomes a block of whole device pixels, some rows and columns one
  // longer than the others where the size is no whole multiple, spread evenly.
  var scaled = null;
  var scaledWords = null;
  var columnOf = null;
  // The program's picture, page 0, as one word per pixel, read where the program writes it at
  // most once per display refresh.
  var page = null;
  function draw() {
    var s = window.Module.whorlsScreen;
    if (!s) return;
    if ((window.devicePixelRatio || 1) !== placed.ratio) layout();
    if (!s.open) {
      context.fillStyle = "#000";
      context.fillRect(0, 0, screen.width, screen.height);
      return;
    }
    var w = screen.width;
    var h = screen.height;
    if (!scaled || scaled.width !== w || scaled.height !== h) {
      scaled = context.createImageData(w, h);
      scaledWords = new Uint32Array(scaled.data.buffer);
      columnOf = new Int32Array(w);
      for (var x = 0; x < w; x++) columnOf[x] = Math.floor((x * 320) / w);
    }
    if (!page) page = new Uint32Array(s.image.data.buffer, s.image.data.byteOffset, 320 * 200);
    var top = 0;
    for (var row = 0; row < 200; row++) {
      var bottom = Math.ceil(((row + 1) * h) / 200);
      if (bottom > top) {
        var first = top * w;
        var from = row * 320;
        for (var i = 0; i < w; i++) scaledWords[first + i] = page[from + columnOf[i]];
        for (var y = top + 1; y < bottom; y++) scaledWords.copyWithin(y * w, first, first + w);
      }
      top = bottom;
    }
    context.putImageData(scaled, 0, 0);
  }

  function setBacking(w, h) {
    if (screen.width === w && screen.height === h) return;
    screen.width = w;
    screen.height = h;
    draw();
  }

  // The browser lays the page out in 64ths of a CSS pixel. A canvas whose size in CSS pixels is
  // not a whole number of those is drawn stretched by a fraction, which repeats or drops a row
  // of device pixels: so its edges go on multiples of `step` device pixels, the fewest that make
  // a whole number of 64ths at this ratio (1 at ratios 1 and 2, 3 at 1.5 and 3, 5 at 1.25).
  function deviceStep(ratio) {
    for (var step = 1; step <= 32; step++) {
      var units = (step * 64) / ratio;
      if (Math.abs(units - Math.round(units)) < 1e-6 * units) return step;
    }
    return 1;
  }

  // The largest rectangle of whole device pixels that fits, 4:3 within a step (each page pixel
  // 6/5 as tall as wide), centred, its corner on a device pixel so that the canvas maps onto
  // them one to one.
  function layout() {
    var ratio = window.devicePixelRatio || 1;
    var area = view.getBoundingClientRect();
    // The same place keeps the canvas as the browser last measured it.
    var place = [area.left, area.top, area.right, area.bottom, ratio].join(" ");
    if (place === laidOut) return;
    laidOut = place;
    var step = deviceStep(ratio);
    // A multiple of the step, rounded up or down; a hair's breadth either way counts as on it.
    var up = function (pixels) {
      return Math.ceil(pixels / step - 1e-6) * step;
    };
    var down = function (pixels) {
      return Math.floor(pixels / step + 1e-6) * step;
    };
    var left = up(area.left * ratio);
    var top = up(area.top * ratio);
    var across = down(area.right * ratio) - left;
    var tall = down(area.bottom * ratio) - top;
    var w = Math.max(step, down(Math.min(across, (tall * 4) / 3)));
    var h = Math.max(step, Math.min(tall, Math.round((w * 3) / 4 / step) * step));
    var x = left + down((across - w) / 2);
    var y = top + down((tall - h) / 2);
    screen.style.left = x / ratio - area.left + "px";
    screen.style.top = y / ratio - area.top + "px";
    screen.style.width = w / ratio + "px";
    screen.style.height = h / ratio + "px";
    placed = {left: x, top: y, width: w, height: h, ratio: ratio};
    setBacking(w, h);
  }

  // The browser says how many device pixels the canvas really covers; the backing store follows.
  function measured(entry) {
    var box = entry.devicePixelContentBoxSize;
    var css = entry.contentBoxSize;
    if (!box || !box[0] || !css || !css[0]) return;
    // Under an emulated ratio Chromium counts the real screen's device pixels here: the box is
    // taken only where it agrees with devicePixelRatio, to within rounding.
    var ratio = window.devicePixelRatio || 1;
    if (Math.abs(box[0].inlineSize - css[0].inlineSize * ratio) > 1 ||
        Math.abs(box[0].blockSize - css[0].blockSize * ratio) > 1) return;
    placed.width = box[0].inlineSize;
    placed.height = box[0].blockSize;
    setBacking(placed.width, placed.height);
  }

  // The picture's place changes with the window, with full screen, and with the bar under or
  // beside it, whose line wraps as the program's words grow: the view's own size tells of each.
  if (window.ResizeObserver) {
    var observer = new ResizeObserver(function (entries) {
      var moved = false;
      for (var i = 0; i < entries.length; i++) {
        if (entries[i].target === view) moved = true;
        else measured(entries[i]);
      }
      // After the canvas's measure: a new place gives it a new size, measured in turn.
      if (moved) layout();
    });
    observer.observe(view);
    try {
      observer.observe(screen, {box: "device-pixel-content-box"});
    } catch (e) {
      // Without device-pixel boxes the computed size stands.
    }
  } else {
    window.addEventListener("resize", layout);
    document.addEventListener("fullscreenchange", layout);
  }

  // Browser zoom and a move to a screen of another density change devicePixelRatio: a query for
  // the present ratio says when it no longer holds. Not every browser tells it when nothing
  // else changes (Chromium's emulated screens do not), so each frame drawn looks too.
  var ratioQuery = null;
  function followRatio() {
    ratioQuery = window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    ratioQuery.addEventListener("change", function changed() {
      this.removeEventListener("change", changed);
      layout();
      followRatio();
    });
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
    if (offerRestart && (!embedded || stage.contains(document.activeElement))) again.focus();
  }

  // A button presses keys as the keyboard does. A lone arrow pressed during a frame's wait is
  // dropped and, of two waiting, one is acted on: so a tap presses its arrow twice, and acts once.
  function press(code, times) {
    var s = window.Module.whorlsScreen;
    if (s && s.press) s.press(code, times);
  }
  function onTap(button, action) {
    button.addEventListener("click", function () {
      screen.focus();
      action();
    });
  }
  onTap(startButton, function () {
    press("Enter", 1);
  });
  onTap(playbackButtons[0], function () {
    press("ArrowLeft", 2);
  });
  onTap(playbackButtons[1], function () {
    press("ArrowRight", 2);
  });
  // Enter ends the playback; during the drawing it starts the playback, and ends it once the
  // first frame is on.
  onTap(document.getElementById("end"), function () {
    press("Enter", 1);
    if (phase === "drawing" && !shownStatus.playback) endWanted = true;
  });

  // A button with the focus takes Enter and Space itself, as buttons do: they press it, and
  // never reach the program.
  Array.prototype.forEach.call(stage.querySelectorAll("button"), function (button) {
    button.addEventListener("keydown", function (e) {
      var pressing = e.code === "Enter" || e.code === "NumpadEnter" || e.code === "Space";
      if (pressing && !e.altKey && !e.ctrlKey && !e.metaKey) e.stopPropagation();
    });
  });

  followRatio();
  document.getElementById("fullscreen").addEventListener("click", toggleFullScreen);
  again.addEventListener("click", function () {
    location.reload();
  });
  // A held Enter that ended the program must not start it again at once.
  again.addEventListener("keydown", function (e) {
    if (e.repeat) e.preventDefault();
  });
  if (embedded) {
    // Embedded, the keys are the frame's only once the user has gone into it.
    stage.addEventListener("pointerdown", function (e) {
      if (e.target === screen || e.target === view || e.target === stage) screen.focus();
    });
  }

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
    // What the status line says, and the frame's length in ms (0 while drawing).
    get speed() {
      return shownStatus.speed;
    },
    get frameMs() {
      return shownStatus.frameMs;
    },
    // The picture's place in device pixels, and devicePixelRatio when it was placed.
    get picture() {
      return Object.assign({}, placed);
    },
    // Whether the browser keeps the site for use without the server.
    get kept() {
      return kept;
    },
  });

  var drawing = query.get("drawing");
  window.Module = {
    arguments: drawing === null ? [] : [drawing],
    // Embedded, keys reach the program only from inside the frame's stage, once focused there.
    keyTarget: embedded ? stage : window,
    onFrame: draw,
    toggleFullScreen: embedded ? function () {} : toggleFullScreen,
    preRun: [
      function () {
        phase = "drawing";
      },
    ],
    // The words come from the program, so that every screen says the same.
    onWhorlsStatus: function (said) {
      shownStatus = said;
      speedLine.textContent = said.speed;
      keysLine.textContent = said.keys;
      startButton.hidden = said.playback;
      playbackButtons.forEach(function (button) {
        button.hidden = !said.playback;
      });
      if (said.playback && endWanted) {
        endWanted = false;
        press("Enter", 1);
      }
    },
    onWhorlsNotice: function (text) {
      message.textContent = text;
      message.hidden = false;
    },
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
  } else if (navigator.serviceWorker) {
    // Kept by the browser once visited, so that the page runs without the server too.
    navigator.serviceWorker.register("service-worker.js").catch(function (e) {
      console.warn("whorls: the page will not be kept for offline use: " + e);
    });
    navigator.serviceWorker.ready.then(function () {
      kept = true;
    });
  }
  layout();
  if (!embedded) screen.focus();
})();
