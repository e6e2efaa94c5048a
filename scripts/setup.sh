#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine and builds the program: the Debian packages of
# scripts/debian-packages.txt, the page's npm packages, the page and the native build of a
# configure preset of CMakePresets.json (default: "default", in build/).
#   scripts/setup.sh [preset] [extra cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
shift || true

# Installs the Debian packages named that are not installed yet.
install_debian() {
    local missing=() package sudo=""
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing Debian packages: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
# shellcheck disable=SC2046
install_debian $(grep -v -E '^\s*(#|$)' "$top/scripts/debian-packages.txt")

# The page's tools need Node.js 20 or later. Without one on the machine (Debian 12 ships 18),
# or when QUENLORY_PROJECT_NODE=1 asks for it, Node.js $PROJECT_NODE_VERSION comes from the npm
# registry (the `node` package) into .node/ of the project, installed with the machine's npm
# (Debian's nodejs and npm when there is none); the page's build and tests then run on it.
# A Node.js already on the machine stays as it is.
PROJECT_NODE_VERSION=20.20.2
node_dir="$top/.node"
node_major() { "$1" -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
project_node=${QUENLORY_PROJECT_NODE:-0}
if [ "$project_node" != 1 ]; then
    if ! command -v node >/dev/null || ! command -v npm >/dev/null || [ "$(node_major node)" -lt 20 ]; then
        project_node=1
    fi
fi
node_option=-DQUENLORY_NODE_DIR=
if [ "$project_node" = 1 ]; then
    node_bin="$node_dir/node_modules/.bin"
    if [ "$("$node_bin/node" --version 2>/dev/null)" != "v$PROJECT_NODE_VERSION" ]; then
        command -v npm >/dev/null || install_debian nodejs npm
        echo "Installing Node.js $PROJECT_NODE_VERSION into $node_dir"
        rm -rf "$node_dir"
        mkdir -p "$node_dir"
        npm install --prefix "$node_dir" --no-save --no-package-lock --no-audit --no-fund "node@$PROJECT_NODE_VERSION"
    fi
    export PATH="$node_bin:$PATH"
    if [ "$(node --version)" != "v$PROJECT_NODE_VERSION" ]; then
        echo "Node.js $PROJECT_NODE_VERSION did not install into $node_dir (found $(node --version))." >&2
        exit 1
    fi
    node_option="-DQUENLORY_NODE_DIR=$node_bin"
fi
echo "The page is built with Node.js $(node --version) ($(command -v node))"

cd "$top/web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
fi

cd "$top"
cmake --preset "$preset" "$node_option" "$@" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
