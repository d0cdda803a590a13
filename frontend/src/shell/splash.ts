// The boot splash (#splash in index.html) is painted before any script runs. Once the page has
// mounted, two animation frames later it fades out (220 ms, in index.html's style) and is
// removed 240 ms after the fade starts. Calling again while it leaves does nothing.

const fadeMs = 240;

export function dismissSplash(doc: Document = document): void {
  const splash = doc.getElementById('splash');
  if (!splash || splash.dataset.leaving) return;
  splash.dataset.leaving = 'true';
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      splash.classList.add('splash-leaving');
      setTimeout(() => splash.remove(), fadeMs);
    }),
  );
}
