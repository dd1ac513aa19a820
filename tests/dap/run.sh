#!/usr/bin/env bash
# The debug adapter's protocol tests: node's test runner over dap.test.js, with kestrel at $1.
# Skips (exit 77) when node or the test client (npm ci in this folder) is not there.
set -u
cd "$(dirname "$0")"
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed (Debian packages nodejs and npm)"
  exit 77
fi
if [ ! -d node_modules/@vscode/debugadapter-testsupport ]; then
  echo "skipped: the test client is not installed: run npm ci in tests/dap"
  exit 77
fi
KESTREL_BINARY="$1" exec node --test --test-concurrency=1 dap.test.js
