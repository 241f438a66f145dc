#!/bin/sh
# The reading round trip on the real program by real key events, on the
# current X display under a window manager (run it through xvfb-run and
# with_openbox.sh): ALICE sends BOB a message asking for an acknowledgment;
# BOB's program reads it by Mail > Read New Mail (Alt+M, N), Next (Alt+N) and
# Yes to the keep question. Then the message is in BOB's mailbox, its slot
# is gone, and ALICE has the acknowledgment.
#   read_round_trip.sh KESTREL NWEMU KESTREL_CLI HELP_FILE [SCREENSHOT_DIR]
set -eu
kestrel=$1 nwemu=$2 cli=$3 help=$4 shots=${5:-}

work=$(mktemp -d)
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "read_round_trip: $*" >&2
  exit 1
}

# Waits up to ten seconds for a window of BOB's program whose title is $1.
window() {
  i=0
  while [ $i -lt 100 ]; do
    id=$(xdotool search --all --pid "$program" --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
    i=$((i + 1))
  done
  fail "no window '$1'"
}

# Types keys into the focused window of BOB's program.
keys() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  shift
  xdotool key --delay 150 "$@"
}

shot() {
  [ -n "$shots" ] || return 0
  sleep 0.5
  import -window root "$shots/$1.png"
}

server=$work/server
"$nwemu" server create "$server" --name ROUNDTRIP >/dev/null
"$nwemu" user add "$server" ALICE >/dev/null
"$nwemu" user add "$server" BOB >/dev/null
cp "$help" "$server/SYS/PUBLIC/KESTREL.HLP"
NW_WORKSTATION=$work/alice "$nwemu" login "$server" ALICE >/dev/null
NW_WORKSTATION=$work/bob "$nwemu" login "$server" BOB >/dev/null

printf 'Dear Bob,\r\nthe figures are in.\r\n' >"$work/body.txt"
NW_WORKSTATION=$work/alice "$cli" send --to BOB --comment "Quarterly figures" --ack --body-file "$work/body.txt" \
  >/dev/null || fail "ALICE could not send"

mkdir -m 700 "$work/run"
NW_WORKSTATION=$work/bob XDG_RUNTIME_DIR=$work/run "$kestrel" >"$work/kestrel.log" 2>&1 &
program=$!
main=$(window Kestrel)
sleep 1
keys "$main" alt+m n
sleep 1
shot reading_view
keys "$main" alt+n
question=$(window "Keep Mail Message \\?")
shot keep_prompt
keys "$question" y
i=0
while [ $i -lt 50 ] && [ "$(NW_WORKSTATION=$work/bob "$cli" list 2>/dev/null | grep -c 'MAIL00.IN')" != 0 ]; do
  sleep 0.1
  i=$((i + 1))
done
sleep 0.5
keys "$main" alt+f x
i=0
while kill -0 "$program" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$program" 2>/dev/null && fail "the program did not end on Exit"
program=

bob_list=$(NW_WORKSTATION=$work/bob "$cli" list)
echo "$bob_list" | grep -q 'MAIL00.IN' && fail "BOB's slot is still there: $bob_list"
box=$(ls "$server"/SYS/MAIL/*/*.BOX | head -n 1)
"$cli" dump "$box" | grep -q 'Quarterly figures' || fail "the message is not in BOB's mailbox"
alice_list=$(NW_WORKSTATION=$work/alice "$cli" list)
echo "$alice_list" | grep -q 'Mail Acknowledgment' || fail "ALICE has no acknowledgment: $alice_list"
echo "$alice_list" | grep -q 'BOB' || fail "the acknowledgment is not from BOB: $alice_list"
echo "read_round_trip: BOB read, kept and acknowledged ALICE's message"
[ -n "$shots" ] || exit 0

# With a screenshot directory: a tour of the reading windows.
head -c 2000 /dev/urandom >"$work/REPORT.DAT"
NW_WORKSTATION=$work/alice "$cli" send --to BOB --comment "Report attached" --attach "$work/REPORT.DAT" \
  --body-file "$work/body.txt" >/dev/null || fail "ALICE could not send the attachment"
NW_WORKSTATION=$work/alice "$cli" send --to BOB --comment "Lunch on Friday" --body-file "$work/body.txt" >/dev/null
NW_WORKSTATION=$work/bob XDG_RUNTIME_DIR=$work/run "$kestrel" >>"$work/kestrel.log" 2>&1 &
program=$!
main=$(window Kestrel)
sleep 1
keys "$main" alt+m n
notice=$(window "Attachment Name REPORT.DAT")
shot attachment_notice
keys "$notice" Return
shot reading_attachment
keys "$main" alt+n
keys "$(window "Keep Mail Message \\?")" y
sleep 0.5
keys "$main" alt+n
keys "$(window "Keep Mail Message \\?")" y
sleep 1
keys "$main" alt+m a
archives=$(window "Read Mail Archives")
shot archives
keys "$archives" Escape
sleep 0.5
keys "$main" alt+o p
change=$(window "Security Manager")
shot password_change
keys "$change" s e c r e t Tab s e c r e t Return
sleep 0.5
xdotool windowminimize --sync "$main"
sleep 0.5
xdotool windowactivate "$main" 2>/dev/null || xdotool windowmap "$main"
check=$(window "MailBox Security Manager")
shot password_check
keys "$check" s e c r e t Return
sleep 0.5
keys "$main" alt+f x
i=0
while kill -0 "$program" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
program=
