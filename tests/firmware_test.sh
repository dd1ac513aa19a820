#!/bin/sh
# Runs a firmware test script on a program as a CI job does, in the program's directory, with
# nothing on standard input: firmware_test.sh KESTREL DIRECTORY SCRIPT PROGRAM REPORT
# The exit status is Kestrel's: 0 when every assertion and expectation passed. REPORT is the
# JUnit XML report.
cd "$2" || exit 2
exec "$1" --junit "$5" "-$3" "$4" < /dev/null
