#!/usr/bin/env bash
# Shows a Maven build taking qor-natives from dist/maven/ offline (a minute; by hand, not a
# test: it fetches packages). Debian 12's own maven 3.8.7 and the plugins a compile needs
# are fetched as packages from the root's mirror (apt-get download, nothing installed into the
# root) and unpacked under build/maven-consumer/; a consumer project that pins the plugins'
# Debian versions compiles a class against qor:qor-natives:1.0.0 in offline mode, with the
# file repository allowed (-Daether.offline.protocols=file) and its checksums enforced (-C),
# and the class then loads the host support library from the jar Maven put in its local
# repository.
set -euo pipefail
source "$(dirname "$0")/lib/root.sh"
root_reexec "$0" "$@"   # runs in the build root
checkout=$(cd "$(dirname "$0")/.." && pwd)
out=$checkout/build/maven-consumer
jdk=/usr/lib/jvm/java-17-openjdk-amd64
version=$(sed -n 's/^project(qor VERSION \([0-9.]*\).*/\1/p' "$checkout/CMakeLists.txt")
[ -f "$checkout/dist/maven/qor/qor-natives/$version/qor-natives-$version.pom" ] ||
  { echo "no dist/maven/: build first (tools/build.sh)"; exit 1; }
# junit5: the junit-bom that plexus-compiler's pom imports
plugins=(libmaven-compiler-plugin-java libmaven-resources-plugin-java junit5)

mkdir -p "$out/debs"
cd "$out/debs"
packages=$(apt-get -s install --no-install-recommends maven "${plugins[@]}" | awk '/^Inst / { print $2 }')
[ -z "$packages" ] || apt-get download $packages >"$out/download.log" 2>&1 || { cat "$out/download.log"; exit 1; }
rm -rf "$out/maven" && mkdir "$out/maven"
for deb in *.deb; do dpkg -x "$deb" "$out/maven"; done
# Absolute links name the packages' own files: they point into the unpacked tree instead.
find "$out/maven" -type l | while read -r link; do
  target=$(readlink "$link")
  [ "${target#/}" = "$target" ] || ln -sfn "$out/maven$target" "$link"
done
upstream() { dpkg-deb -f "$(ls "$1"_*.deb)" Version | sed 's/-[^-]*$//'; }

project=$out/project
rm -rf "$project" && mkdir -p "$project/src/main/java/app"
cat >"$project/pom.xml" <<POM
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>app</groupId>
  <artifactId>consumer</artifactId>
  <version>1</version>
  <properties>
    <maven.compiler.release>8</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <repositories>
    <repository><id>qor</id><url>file://$checkout/dist/maven</url></repository>
  </repositories>
  <dependencies>
    <dependency><groupId>qor</groupId><artifactId>qor-natives</artifactId><version>$version</version></dependency>
  </dependencies>
  <build>
    <plugins>
      <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-resources-plugin</artifactId><version>$(upstream libmaven-resources-plugin-java)</version></plugin>
      <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-compiler-plugin</artifactId><version>$(upstream libmaven-compiler-plugin-java)</version></plugin>
    </plugins>
  </build>
</project>
POM
cat >"$project/src/main/java/app/Main.java" <<'JAVA'
package app;

import qor.natives.QorNatives;

public final class Main {
    public static void main(String[] args) {
        String path = QorNatives.hostSupportPath();
        System.load(path);
        System.out.println("loaded " + path);
    }
}
JAVA
# The local repository: the plugins and their libraries as Debian installs them (links resolved).
repo=$out/repository
rm -rf "$repo" && mkdir "$repo" && cp -rL "$out/maven/usr/share/maven-repo/." "$repo/"
cd "$project"
JAVA_HOME=$jdk "$out/maven/usr/share/maven/bin/mvn" -B -o -C -Daether.offline.protocols=file \
  -Dmaven.repo.local="$repo" compile | tee "$out/mvn.log"
jar=$repo/qor/qor-natives/$version/qor-natives-$version.jar
cmp "$jar" "$checkout/dist/qor-natives-$version.jar" && echo "Maven's copy is dist/qor-natives-$version.jar"
"$jdk/bin/java" -Dqor.natives.cache="$out/cache" -cp "$project/target/classes:$jar" app.Main
