#!/bin/sh
# Runs a command with a PulseAudio daemon of its own whose default input is a
# virtual microphone "VirtualMic" (the monitor of a null sink, remapped: Qt
# hides monitor sources). Then checks that the settings page stored it.
#   with-virtual-mic.sh CONFIG_FILE COMMAND...
set -u
config="$1"
shift
rm -f "$config"
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=nullsink" \
    --load="module-remap-source master=nullsink.monitor source_name=virtmic source_properties=device.description=VirtualMic" \
    2>/dev/null || { echo "with-virtual-mic.sh: pulseaudio did not start" >&2; exit 1; }
pid="$(cat "$XDG_RUNTIME_DIR/pulse/pid")"
trap 'kill "$pid" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
pactl set-default-sink nullsink && pactl set-default-source virtmic
"$@"
rc=$?
[ "$rc" -eq 0 ] || exit "$rc"
if grep -q '^preferredDescription=VirtualMic$' "$config" 2>/dev/null; then
    echo "with-virtual-mic.sh: $config holds the picked microphone"
else
    echo "with-virtual-mic.sh: the picked microphone is not in $config" >&2
    cat "$config" >&2 2>/dev/null
    exit 1
fi
