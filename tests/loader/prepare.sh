#!/usr/bin/env bash
# The loader tests' fixture, made from the jar as built (ctest case loader.prepare):
#   prepare.sh JDK CHECKOUT OUT
# OUT/classes: the tests and the application's classes with their one-line static blocks;
# OUT/plain: a test run from the module path, and JSupport without a static block;
# OUT/jars: the jar altered as tests/loader/test_jars.py says, with the loader of two older
# versions compiled from the sources jar; OUT/installed-i386: the i386 library under the amd64
# one's name.
set -euo pipefail
jdk=$1 checkout=$2 out=$3
version=$(sed -n 's/^project(qor VERSION \([0-9.]*\).*/\1/p' "$checkout/CMakeLists.txt")
jar=$checkout/dist/qor-natives-$version.jar
here=$checkout/tests/loader
rm -rf "$out" && mkdir -p "$out/installed-i386"
javac() { "$jdk/bin/javac" --release 8 -Xlint:all -Xlint:-options -Werror -cp "$jar" "$@"; }
javac -d "$out/classes" "$checkout/tests/java-common/qor/testsupport/Checks.java" \
  "$here/java/qor/natives/LoaderTest.java" "$here/java/qor/jsupport/JSupport.java" "$here/java/qor/omegapio/OmegaPIO.java"
javac -d "$out/plain" "$checkout/tests/java-common/qor/testsupport/Checks.java" \
  "$here/java/qor/loadertest/DenyTest.java" "$checkout/tests/jsupport-jvm/java/qor/jsupport/JSupport.java"
old=()
for v in 0.9.0 0.9.1; do
  mkdir -p "$out/old-$v/src"
  (cd "$out/old-$v/src" && "$jdk/bin/jar" xf "$checkout/dist/maven/qor/qor-natives/$version/qor-natives-$version-sources.jar")
  sed -i "s/\"$version\"/\"$v\"/" "$out/old-$v/src/qor/natives/Version.java"
  grep -q "\"$v\"" "$out/old-$v/src/qor/natives/Version.java"
  javac -d "$out/old-$v/classes" "$out/old-$v/src/qor/natives/"*.java
  old+=("$v=$out/old-$v/classes")
done
python3 "$here/test_jars.py" "$jar" "$checkout/dist" "$out/jars" "${old[@]}"
cp "$checkout/dist/libqorjsupportx86linux.so" "$out/installed-i386/libqorjsupportamdlinux.so"
echo "PASS fixture in $out"
