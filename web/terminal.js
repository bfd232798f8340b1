// The web terminal's page script: an xterm.js terminal that fills the
// window, and a WebSocket to the board's own server carrying its bytes.
//
// The board sends binary messages of UTF-8 text. The page sends binary
// messages whose first byte says what they are: 0x00 and the bytes typed,
// or 0x01 and the terminal's columns and rows (two bytes each, high byte
// first) whenever its size changes.
(function () {
  'use strict';

  const KEYS = 0x00;
  const RESIZE = 0x01;
  // The board takes messages up to 64 KiB; a large paste goes in pieces.
  const LARGEST_PIECE = 4096;
  const CLOSED_LINE = 'Connection closed. Reload to call again.';

  const status = document.getElementById('status');
  const terminal = new Terminal({
    cursorBlink: true,
    scrollback: 2000,
    fontFamily: 'monospace',
    fontSize: 15,
  });
  const fit = new FitAddon.FitAddon();
  terminal.loadAddon(fit);
  terminal.open(document.getElementById('terminal'));
  fit.fit();

  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  const socket = new WebSocket(scheme + location.host + '/ws');
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();
  let open = false;

  function send(kind, bytes) {
    const message = new Uint8Array(bytes.length + 1);
    message[0] = kind;
    message.set(bytes, 1);
    socket.send(message);
  }

  function sendSize() {
    if (!open) return;
    const cols = terminal.cols;
    const rows = terminal.rows;
    send(RESIZE, [cols >> 8, cols & 0xff, rows >> 8, rows & 0xff]);
  }

  socket.addEventListener('open', function () {
    open = true;
    status.textContent = 'Connected';
    sendSize();
    terminal.focus();
  });

  socket.addEventListener('message', function (event) {
    terminal.write(new Uint8Array(event.data));
  });

  socket.addEventListener('close', function () {
    open = false;
    terminal.write('\r\n\r\n' + CLOSED_LINE + '\r\n');
    status.textContent = CLOSED_LINE;
    document.body.classList.add('closed');
  });

  terminal.onData(function (data) {
    if (!open) return;
    const bytes = encoder.encode(data);
    for (let at = 0; at < bytes.length; at += LARGEST_PIECE) {
      send(KEYS, bytes.subarray(at, at + LARGEST_PIECE));
    }
  });

  terminal.onResize(sendSize);
  window.addEventListener('resize', function () {
    fit.fit();
  });

  // The terminal, for whoever looks at the page from its console.
  window.quillmere = { terminal: terminal };
})();
