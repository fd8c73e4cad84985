# Sourced first by a test that runs the server script: runs the test again in a
# process namespace of its own, where the shared Firebird server is out of sight,
# so that whatever the script does to processes cannot reach it. Every process left
# in the namespace ends with the test.
if [ -z "${IN_OWN_PROCESS_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for a process namespace of its own"; exit 77; }
    unshare --pid --fork --mount-proc true 2>/dev/null \
        || { echo "SKIP: no process namespace can be made here"; exit 77; }
    IN_OWN_PROCESS_NAMESPACE=1 exec unshare --pid --fork --mount-proc bash "$0" "$@"
fi
