# Timing for the benchmarks (sourced by rename_bench.sh and
# writers_bench.sh): the caller sets $work (a scratch directory), $dir (the
# directory synced before each timed run) and $rounds.

# child_cpu VAR: sets VAR to the user + system time of all waited-for
# children so far, in us (times must run in this shell, not a subshell).
child_cpu() {
  times >"$work/times"  # line 2: "XmY.YYYs XmZ.ZZZs"
  printf -v "$1" '%s' "$(awk 'NR == 2 { split($0, f, /[ms ]+/)
    print int((f[1] * 60 + f[2] + f[3] * 60 + f[4]) * 1e6) }' "$work/times")"
}

# time_once COMMAND: runs COMMAND (a function) after sync; sets $wall and
# $cpu in microseconds.
time_once() {
  sync -f "$dir"
  local c0 c1 t0
  child_cpu c0
  t0=${EPOCHREALTIME/./}
  "$1" >/dev/null 2>"$work/stderr" ||
    { echo "$1 failed in $dir:" >&2; cat "$work/stderr" >&2; exit 1; }
  wall=$((${EPOCHREALTIME/./} - t0))
  child_cpu c1
  cpu=$((c1 - c0))
}

# stats VALUES...: "median q1 q3" of the values.
stats() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    function q(p,  h, i) { h = (NR - 1) * p + 1; i = int(h)
      return i >= NR ? v[NR] : v[i] + (h - i) * (v[i + 1] - v[i]) }
    END { printf "%.4f %.4f %.4f\n", q(0.5), q(0.25), q(0.75) }'
}

# paired LABEL SETUP_A RUN_A SETUP_B RUN_B: ROUNDS interleaved rounds; prints
# the medians of both sides (in seconds, or ms with time_unit=ms; divided by
# time_runs when a side makes that many runs) and of the ratios B/A with
# their IQR.
paired() {
  local label=$1 i side
  local -a wa=() wb=() ca=() cb=() rw=() rc=()
  for ((i = 0; i < rounds; i++)); do
    local order=(a b)
    if ((i % 2)); then order=(b a); fi
    local w_a c_a w_b c_b
    for side in "${order[@]}"; do
      if [[ $side == a ]]; then
        "$2"; time_once "$3"; w_a=$wall c_a=$cpu
      else
        "$4"; time_once "$5"; w_b=$wall c_b=$cpu
      fi
    done
    wa+=("$w_a") wb+=("$w_b") ca+=("$c_a") cb+=("$c_b")
    rw+=("$(awk -v a="$w_a" -v b="$w_b" 'BEGIN { print b / a }')")
    rc+=("$(awk -v a="$c_a" -v b="$c_b" 'BEGIN { print (a > 0 ? b / a : 0) }')")
  done
  local sa sb sr sc
  sa=$(stats "${wa[@]}") sb=$(stats "${wb[@]}") sr=$(stats "${rw[@]}") sc=$(stats "${rc[@]}")
  local unit=${time_unit:-s} scale=1e6
  [[ $unit == ms ]] && scale=1e3
  awk -v l="$label" -v sa="$sa" -v sb="$sb" -v sr="$sr" -v sc="$sc" -v u="$unit" -v k="$scale * ${time_runs:-1}" \
      -v ca="$(stats "${ca[@]}")" -v cb="$(stats "${cb[@]}")" 'BEGIN {
    split(k, m, " [*] "); k = m[1] * m[2]
    split(sa, a); split(sb, b); split(sr, r); split(sc, c); split(ca, x); split(cb, y)
    printf "  %-30s %7.3f %s %7.3f %s  %5.3f (%5.3f-%5.3f)  cpu %5.3f %s %5.3f %s  %5.3f (%5.3f-%5.3f)\n",
      l, a[1] / k, u, b[1] / k, u, r[1], r[2], r[3], x[1] / k, u, y[1] / k, u, c[1], c[2], c[3] }'
}
