// A designer's warning area: the message that stops the build, or the warnings about the
// statements it built, each starting with "⚠ " on its own line.

export function Caveats({ error, caveats }: { error?: string; caveats: readonly string[] }) {
  if (!error && caveats.length === 0) return null;
  return (
    <div className="q-caveats" role="alert">
      {error && <p className="q-caveat-error">{error}</p>}
      {caveats.map((c) => (
        <p key={c} className="q-caveat">
          {'⚠ '}
          {c}
        </p>
      ))}
    </div>
  );
}
