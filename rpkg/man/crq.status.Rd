\name{crq.status}
\alias{crq.status}
\title{Messages of the Solver's Status Codes}
\description{
  Turns status codes of the solver, as stored by \code{\link{crq.fit}}, into
  readable messages.
}
\usage{
crq.status(code)
}
\arguments{
  \item{code}{integer status codes.}
}
\value{
  A character vector of messages, one per code:
  0, no status reached;
  1, solved;
  2, the constraints could not be met;
  3, the iteration limit was reached before optimality was established;
  4, numerical failure of the factorization;
  5, invalid dimensions or an all-zero row;
  6, the path store is full;
  7, tau and lambda would both move;
  8, interrupted by the user (the solver asks R for an interrupt every few
  milliseconds of work and returns; the fitting function then raises R's
  interrupt, so a status 8 is never stored in a fit).
}
\seealso{\code{\link{crq.fit}}}
\examples{
crq.status(1:8)
}
\keyword{regression}
