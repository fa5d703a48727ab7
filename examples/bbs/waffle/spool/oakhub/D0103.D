#! rnews 167
Path: oakhub!news
From: news@oakhub.uucp
Newsgroups: local.elm.general
Subject: Spring market
Message-ID: <0103@oakhub.uucp>

The spring market is on the 16th.
