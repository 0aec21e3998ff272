<?php
// Tells the plug-in whether a newer version exists: 202 when the version in "v" is older than the
// latest release, 204 when it is current or newer, 400 when "v" is missing or not three numbers.
// Nothing but "v" is read from the request, and no body is sent.

declare(strict_types=1);

header('Cache-Control: no-store'); // a cached 204 would hide the next release

function parseVersion(mixed $text): ?array
{
    if (!is_string($text) || preg_match('/\A([0-9]+)\.([0-9]+)\.([0-9]+)\z/', $text, $parts) !== 1)
        return null;

    // Leading zeros dropped so that comparing lengths, then digits, compares the numbers at any size.
    return array_map(fn (string $n): string => ltrim($n, '0') === '' ? '0' : ltrim($n, '0'),
                     array_slice($parts, 1));
}

function compareVersions(array $a, array $b): int
{
    foreach ([0, 1, 2] as $i)
    {
        $order = strlen($a[$i]) <=> strlen($b[$i]);
        if ($order === 0)
            $order = strcmp($a[$i], $b[$i]) <=> 0;
        if ($order !== 0)
            return $order;
    }
    return 0;
}

$latest = parseVersion(require __DIR__ . '/latest-release.php');
if ($latest === null)
{
    http_response_code(500);
    exit;
}

$asked = parseVersion($_GET['v'] ?? null);
if ($asked === null)
{
    http_response_code(400);
    exit;
}

http_response_code(compareVersions($asked, $latest) < 0 ? 202 : 204);
