#!/bin/sh
# Stands in for the desktop's browser in sign-in tests: follows the address it is given, as a
# browser would, through the provider's redirect to the program's callback.
# With "--foreign-first PORT" it first delivers a callback that belongs to another sign-in.
if [ "$1" = "--foreign-first" ]; then
  curl -s -o /dev/null "http://127.0.0.1:$2/auth/callback?state=not-ours&code=stolen"
  shift 2
fi
exec curl -s -L --max-time 20 -o /dev/null "$1"
