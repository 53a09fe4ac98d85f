#!/usr/bin/env bash
# Removes network namespaces and whatever still runs in them (a path's delayer keeps its
# namespace alive until it ends; it is given a second to end, as one says at its end what it
# dropped).
# Usage: netns-gone.sh NAME...
for n in "$@"; do
  if pids=$(ip netns pids "$n" 2>/dev/null) && [[ -n $pids ]] && kill $pids 2>/dev/null; then
    for _ in $(seq 20); do kill -0 $pids 2>/dev/null || break; sleep 0.05; done
  fi
  ip netns del "$n" 2>/dev/null
done
true
