# Sourced first by a test that mounts over the system's files (a copy of /etc/passwd
# naming the users it needs): runs the test again in a mount namespace of its own,
# where those mounts end with the test.
if [ -z "${IN_OWN_MOUNT_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for a mount namespace of its own"; exit 1; }
    IN_OWN_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
