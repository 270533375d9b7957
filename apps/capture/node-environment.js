// Under Node the capture reads the environment it was started with, as the native one does
// (WHORLS_DRAWING_SECONDS): Emscripten's getenv otherwise sees a fixed environment of its own.
Module["preRun"] = [].concat(Module["preRun"] || [], function () {
  Object.assign(ENV, process.env);
});
