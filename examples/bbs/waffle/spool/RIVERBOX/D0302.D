#! rnews 159
Path: riverbox!news
From: news@riverbox.uucp
Newsgroups: local.river.boats
Subject: Moorings
Message-ID: <0302@riverbox.uucp>

Moorings are free again.
