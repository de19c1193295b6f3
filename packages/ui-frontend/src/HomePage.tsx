import { appVersion } from "./version";
import { detectPlatform } from "./platform/detect";

export function HomePage() {
  return (
    <main className="home" data-platform={detectPlatform()}>
      <h1 className="home__title">Tessaloume</h1>
      <p className="home__version">Version {appVersion()}</p>
    </main>
  );
}
