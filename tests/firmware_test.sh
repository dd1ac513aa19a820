#!/bin/sh
# Runs a firmware test script on a program as a CI job does, in the program's directory, with
# nothing on standard input: firmware_test.sh KESTREL DIRECTORY SCRIPT PROGRAM REPORT
# A file beside the script with its name and .in for .kst holds the bytes sent to the soft UART's
# receive pin (--uart-in). The exit status is Kestrel's: 0 when every assertion and expectation
# passed. REPORT is the JUnit XML report.
cd "$2" || exit 2
input="${3%.kst}.in"
if [ -f "$input" ]; then
  exec "$1" --junit "$5" --uart-in "$input" "-$3" "$4" < /dev/null
fi
exec "$1" --junit "$5" "-$3" "$4" < /dev/null
