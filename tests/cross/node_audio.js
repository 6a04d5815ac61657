// Node has no Web Audio: just enough of it for SDL's emscripten audio driver to open.
if (typeof AudioContext === 'undefined' && typeof process === 'object') {
  globalThis.AudioContext = class {
    constructor() { this.sampleRate = 44100; this.state = 'running'; this.destination = {}; }
    createScriptProcessor() { return { connect() {}, disconnect() {} }; }
    resume() {}
    close() {}
  };
  globalThis.navigator = globalThis.navigator || {};
  globalThis.document = globalThis.document ||
    { getElementById() { return null; }, addEventListener() {}, removeEventListener() {} };
}
