#!/usr/bin/env bash
# packaging/release.sh [out dir]: makes zanthopia-<version>.tar.gz (default into build/dist/) from
# the files committed at HEAD (git archive; what .gitattributes marks export-ignore stays out).
# The tarball carries .release: its version, commit, the commit's date and author, which a build of
# the unpacked tree uses for --version, the package version and SOURCE_DATE_EPOCH. The same commit
# gives the same bytes. Uncommitted changes are not in it (the script says so).
set -euo pipefail
source_dir=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
out=${1:-$source_dir/build/dist}
cd "$source_dir"
git rev-parse --verify -q HEAD >/dev/null || { echo "release.sh: $source_dir is not a git checkout with a commit" >&2; exit 1; }

project_version=$(sed -n 's/^project(zanthopia VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$project_version" ] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }
commit=$(git log -1 --format=%H)
date=$(git log -1 --format=%ct)
author=$(git log -1 --format='%an <%ae>')
# As cmake/release.cmake names it: the plain version at its tag, else <version>+git<day>.<commit>
# after the tag and <version>~git<day>.<commit> before it.
if git tag --points-at HEAD | grep -qx "v$project_version"; then
    version=$project_version
else
    sep="~"
    git rev-parse -q --verify "refs/tags/v$project_version" >/dev/null && sep="+"
    version="$project_version${sep}git$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y%m%d).${commit:0:12}"
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: note: uncommitted changes are not in the tarball (it is made from HEAD, $commit)" >&2
fi

name=zanthopia-$version
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/.release" <<INFO
version=$version
commit=$commit
date=$date
day=$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%d)
author=$author
INFO
touch -d "@$date" "$work/.release"
git archive --format=tar --prefix="$name/" --add-file="$work/.release" HEAD | gzip -9n >"$work/$name.tar.gz"
mv "$work/$name.tar.gz" "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
